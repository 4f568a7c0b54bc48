// SPDX-License-Identifier: MIT
// Faults injected for real into the save of the configuration file, both
// through IndexFolderConfSave and through the save that onApply makes: a
// write cut short by the file size limit, a full disk, a read-only file
// system, exhausted descriptors, a missing directory, a directory where the
// file or the temporary file belongs, a planted symbolic link. Each must fail
// with the open or write message and its line number, leave the old file
// byte for byte, send no signal, run nothing and leave no temporary file.
//
// Every case runs in a forked child: limits and mounts must not reach the
// test process, and a mount is visible only inside the child's own mount
// namespace, so the child reports what it saw as JSON through a pipe.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/child_process.h"
#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "config/file_lock.h"
#include "reliability_json.h"
#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using reliability::describePath;
using testsupport::confDir;
using testsupport::confLockPath;
using testsupport::confPath;
using testsupport::confTempPath;
using testsupport::kConfFileName;
using testsupport::kConfLockName;
using testsupport::kConfTempName;
using testsupport::rooted;

namespace {

// Written by hand, comments included: not what the writer would produce, so
// a file rewritten in any way shows.
const std::string kOldText =
    "// kept by the administrator\n[ { \"path\" : \"/docs/f0\", \"name\": \"old\" } ]\n";

// The failed open of `path`, which the line names with that open's flags.
std::string openFailed(const std::string& path, int flags, int err)
{
    return "indexutils:221 open(" + path + ", " + std::to_string(flags) +
           ") failed, reason=" + strerror(err) + "\n";
}

std::string writeFailed(int err)
{
    return "indexutils:226 failed to write into " + confPath() + ", reason=" + strerror(err);
}

Json::Value fileHolding(const std::string& content)
{
    return "file:" + content;
}

// The configuration directory as the save must leave it: the old file and
// the lock file, and nothing else.
Json::Value oldFileAndLock()
{
    Json::Value etc(Json::objectValue);
    etc[kConfFileName] = fileHolding(kOldText);
    etc[kConfLockName] = fileHolding("");
    return etc;
}

// Mounts a fresh tmpfs over the configuration directory, in a mount
// namespace of this (child) process only. Empty on success, else why not.
std::string mountPrivateTmpfs(const char* options)
{
    if (unshare(CLONE_NEWNS) != 0) {
        return std::string("no mount namespace: ") + strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", confDir().c_str(), "tmpfs", 0, options) != 0) {
        return std::string("no tmpfs: ") + strerror(errno);
    }
    return "";
}

// Fills the file system of the configuration directory. The filler is not
// part of what the save leaves behind, so the report leaves it out.
const char kFillerName[] = "filler";
const char kApplyLockName[] = "index_folder.conf.apply.lock";
const char kOwedQueueName[] = "index_folder.conf.owed";

void fillUntilFull(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'x');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
}

// A save through IndexFolderConfSave, or the store of an apply, which also
// holds the apply lock and first writes its queue of owed work.
enum class Operation { Save, Apply };

std::string applyLockPath()
{
    return confDir() + "/" + kApplyLockName;
}

// The first lock file an operation opens: the worker role's, which an apply
// looks at first, or a save's.
std::string firstLockPath(Operation operation)
{
    return operation == Operation::Save ? confLockPath() : applyLockPath();
}

struct Fault {
    const char* name;
    // Runs in the child before the save; returns a reason to skip, or "".
    std::function<std::string()> inject;
    // The message of the failed save (before line 473 of a failed apply).
    std::function<std::string(Operation)> message;
    // What the configuration directory must hold afterwards.
    std::function<Json::Value(Operation)> etcAfter;
};

// An apply leaves its lock file behind, like a save its own; never its queue of owed work.
Json::Value withApplyLock(Json::Value etc, Operation operation)
{
    if (operation == Operation::Apply) {
        etc[kApplyLockName] = fileHolding("");
    }
    return etc;
}

// The old file and the lock files, and nothing else.
Json::Value oldFileAndLocks(Operation operation)
{
    return withApplyLock(oldFileAndLock(), operation);
}

std::string queueWriteFailed(int err)
{
    return "indexutils:226 failed to write into " + confDir() + "/" + kOwedQueueName +
           ", reason=" + strerror(err);
}

std::vector<Fault> faults()
{
    return {
        {"FileSizeLimitCutsTheWrite",
         [] {
             signal(SIGXFSZ, SIG_IGN);
             struct rlimit limit = {1024, 1024};
             return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "setrlimit failed";
         },
         // An apply meets the limit with its queue of owed work, before the store.
         [](Operation operation) {
             return operation == Operation::Save ? writeFailed(EFBIG) : queueWriteFailed(EFBIG);
         },
         oldFileAndLocks},

        {"DiskFull",
         [] {
             std::string why = mountPrivateTmpfs("size=64k,nr_inodes=64");
             if (why.empty()) {
                 testsupport::writeFile(confPath(), kOldText);
                 fillUntilFull(confDir() + "/" + kFillerName);
             }
             return why;
         },
         // An apply meets the full disk with its queue of owed work, before the store.
         [](Operation operation) {
             return operation == Operation::Save ? writeFailed(ENOSPC) : queueWriteFailed(ENOSPC);
         },
         oldFileAndLocks},

        {"ReadOnlyFileSystem",
         [] {
             std::string why = mountPrivateTmpfs("size=64k");
             if (why.empty()) {
                 testsupport::writeFile(confPath(), kOldText);
                 if (mount(nullptr, confDir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) !=
                     0) {
                     why = std::string("no read-only remount: ") + strerror(errno);
                 }
             }
             return why;
         },
         [](Operation operation) {
             return openFailed(firstLockPath(operation), kLockOpenFlags, EROFS);
         },
         [](Operation) {
             Json::Value etc(Json::objectValue);
             etc[kConfFileName] = fileHolding(kOldText);
             return etc;
         }},

        {"DescriptorsExhaustedAfterTheLock",
         [] {
             // Room for exactly one more descriptor: the first lock file's.
             int lowestFree = dup(0);
             close(lowestFree);
             rlim_t room = static_cast<rlim_t>(lowestFree) + 1;
             struct rlimit limit = {room, room};
             return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? "" : "setrlimit failed";
         },
         // A save has its lock and fails at the temporary file; an apply,
         // which only looked whether its worker role can be had, has the
         // configuration lock and fails at the stored list.
         [](Operation operation) {
             return operation == Operation::Save
                        ? openFailed(confTempPath(), kTempOpenFlags, EMFILE)
                        : openFailed(confPath(), kReadOpenFlags, EMFILE);
         },
         oldFileAndLocks},

        {"DirectoryMissing",
         [] {
             testsupport::removeTree(confDir());
             return "";
         },
         // Without the directory, both find out at the configuration lock.
         [](Operation) { return openFailed(confLockPath(), kLockOpenFlags, ENOENT); },
         [](Operation) { return Json::Value("missing"); }},

        {"RenameTargetIsADirectory",
         [] {
             unlink(confPath().c_str());
             testsupport::makeDirs(confPath());
             testsupport::writeFile(confPath() + "/keep", "inside");
             return "";
         },
         // Refused before anything is written: no file but a regular one is
         // ever replaced. An apply finds it already when it reads the stored
         // list, which then cannot be told.
         [](Operation operation) {
             return operation == Operation::Save ? openFailed(confPath(), kTempOpenFlags, EISDIR)
                                                 : openFailed(confPath(), kReadOpenFlags, EISDIR);
         },
         [](Operation operation) {
             Json::Value etc(Json::objectValue);
             etc[kConfFileName]["keep"] = fileHolding("inside");
             etc[kConfLockName] = fileHolding("");
             return withApplyLock(etc, operation);
         }},

        {"TempNameTakenByADirectory",
         [] {
             testsupport::makeDirs(confTempPath());
             return "";
         },
         [](Operation) { return openFailed(confTempPath(), kTempOpenFlags, EEXIST); },
         [](Operation operation) {
             Json::Value etc = oldFileAndLocks(operation);
             etc[kConfTempName] = Json::Value(Json::objectValue);
             return etc;
         }},

        {"LockFileIsAPlantedSymlink",
         [] {
             return symlink(rooted("/victim").c_str(), confLockPath().c_str()) == 0
                        ? ""
                        : "symlink failed";
         },
         [](Operation) { return openFailed(confLockPath(), kLockOpenFlags, ELOOP); },
         [](Operation operation) {
             Json::Value etc(Json::objectValue);
             etc[kConfFileName] = fileHolding(kOldText);
             etc[kConfLockName] = "link:" + rooted("/victim");
             return withApplyLock(etc, operation);
         }},
    };
}

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

void PrintTo(Operation operation, std::ostream* out)
{
    *out << (operation == Operation::Save ? "IndexFolderConfSave" : "onApply");
}

// The list that the failing save tries to store: real folders of the share
// "docs", long enough (over 1024 bytes of text) to pass the file size limit.
Json::Value newList()
{
    return reliability::folderList("docs", 30, "new");
}

// Runs in the child: injects the fault, saves, and describes the outcome.
std::string saveWithFault(const Fault& fault, Operation operation)
{
    Json::Value report(Json::objectValue);
    const std::string skip = fault.inject();
    if (!skip.empty()) {
        report["skip"] = skip;
        return reliability::reportText(report);
    }
    testsupport::clearEvents();
    testsupport::clearSyslog();
    const Json::Value list = newList();
    if (operation == Operation::Save) {
        report["rc"] = IndexFolderConfSave(list);
    } else {
        IndexFolderAction action;
        report["rc"] = action.onApply(list, list);
    }
    report["syslog"] = Json::Value(Json::arrayValue);
    for (const auto& line : testsupport::syslogLines()) {
        report["syslog"].append(std::to_string(line.priority) + " " + line.text);
    }
    report["effects"] = Json::Value(Json::arrayValue);
    for (const auto& event : testsupport::eventsStartingWith(
             {"DORVUProcSignalByPidFile", "DORVUExec", "VELKShareSet", "VELKShareDBOpen"})) {
        report["effects"].append(event);
    }
    report["etc"] = describePath(confDir());
    if (report["etc"].isObject()) {
        report["etc"].removeMember(kFillerName);
    }
    report["victim"] = describePath(rooted("/victim"));
    report["liveRecords"] = fakeplatform::liveRecords();
    return reliability::reportText(report);
}

class SaveFaultTest : public testsupport::FakePlatformTest,
                      public ::testing::WithParamInterface<std::tuple<Fault, Operation>> {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        fakeplatform::addShare("docs", rooted("/vol1/docs"));
        for (int i = 0; i < 30; ++i) {
            testsupport::makeDirs(rooted("/vol1/docs/f" + std::to_string(i)));
        }
        testsupport::writeFile(confPath(), kOldText);
        // A file outside the configuration directory that a planted link
        // may point at: no save may write it.
        testsupport::writeFile(rooted("/victim"), "victim");
    }
};

TEST_P(SaveFaultTest, FailsWithItsMessageAndLeavesEverythingAsItWas)
{
    // Named copies: a lambda cannot capture a structured binding in C++17.
    const Fault& fault = std::get<0>(GetParam());
    const Operation operation = std::get<1>(GetParam());
    const auto child = testsupport::runInChild([&] { return saveWithFault(fault, operation); });
    ASSERT_TRUE(child.exitedWith(0)) << child.describe();
    const Json::Value report = testsupport::parseJson(child.report);
    if (report.isMember("skip")) {
        GTEST_SKIP() << report["skip"].asString();
    }

    Json::Value expectedLog(Json::arrayValue);
    expectedLog.append(std::to_string(LOG_ERR) + " " + fault.message(operation));
    if (operation == Operation::Apply) {
        expectedLog.append(std::to_string(LOG_ERR) +
                           " indexutils:473 IndexFolderActionConfSave failed.");
    }
    EXPECT_EQ(report["rc"].asInt(), operation == Operation::Save ? -1 : 1);
    EXPECT_EQ(report["syslog"], expectedLog);
    EXPECT_EQ(report["effects"], Json::Value(Json::arrayValue)) << "signalled, ran or stored";
    EXPECT_EQ(report["etc"], fault.etcAfter(operation))
        << "old file changed, or a temporary file or the queue left";
    EXPECT_EQ(report["victim"], fileHolding("victim"));
    EXPECT_EQ(report["liveRecords"].asInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFaultTest,
                         ::testing::Combine(::testing::ValuesIn(faults()),
                                            ::testing::Values(Operation::Save, Operation::Apply)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Operation::Save ? "_Save"
                                                                                : "_Apply");
                         });

// A symbolic link planted where a save or an apply writes a file of its own
// (the temporary file, the queue or the queue's temporary file) is
// replaced, never followed; whatever it pointed at stays as it was. (One
// planted at a lock file fails the save: see the table above. A
// configuration file that is a link is followed on purpose: see below.)
struct PlantedLink {
    const char* name;
    std::string (*path)();
};

void PrintTo(const PlantedLink& link, std::ostream* out)
{
    *out << link.name;
}

std::string owedQueuePath()
{
    return confDir() + "/" + kOwedQueueName;
}

std::string owedQueueTempPath()
{
    return owedQueuePath() + ".tmp";
}

const PlantedLink kPlantedLinks[] = {
    {"TemporaryFile", confTempPath},
    {"OwedQueue", owedQueuePath},
    {"OwedQueueTemporaryFile", owedQueueTempPath},
};

class PlantedLinkTest : public testsupport::FakePlatformTest,
                        public ::testing::WithParamInterface<PlantedLink> {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        fakeplatform::addShare("docs", rooted("/vol1/docs"));
        for (int i = 0; i < 2; ++i) {
            testsupport::makeDirs(rooted("/vol1/docs/f" + std::to_string(i)));
        }
        testsupport::writeFile(rooted("/victim"), "victim");
    }
};

TEST_P(PlantedLinkTest, IsReplacedNotFollowed)
{
    ASSERT_EQ(symlink(rooted("/victim").c_str(), GetParam().path().c_str()), 0);
    const Json::Value list = reliability::folderList("docs", 2, "new");

    IndexFolderAction action;
    ASSERT_EQ(action.onApply(list, list), 0);

    EXPECT_EQ(testsupport::readFile(rooted("/victim")), "victim");
    EXPECT_EQ(describePath(confPath()), fileHolding(list.toStyledString()));
    EXPECT_EQ(IndexFolderConfOpen(), list);
    for (const std::string& leftover : {confTempPath(), owedQueuePath(), owedQueueTempPath()}) {
        EXPECT_FALSE(testsupport::pathExists(leftover)) << leftover;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLinkTest, ::testing::ValuesIn(kPlantedLinks),
                         [](const auto& info) { return std::string(info.param.name); });

// A configuration file that is a symbolic link (to persistent storage, say)
// stays a link: its target is replaced, through a temporary file beside it.
TEST_F(PlantedLinkTest, ALinkedConfigurationFileKeepsTheLinkAndItsTargetGetsTheList)
{
    testsupport::makeDirs(rooted("/persistent"));
    testsupport::writeFile(rooted("/persistent/index_folder.conf"), kOldText);
    ASSERT_EQ(unlink(confPath().c_str()) == 0 || errno == ENOENT, true);
    ASSERT_EQ(symlink(rooted("/persistent/index_folder.conf").c_str(), confPath().c_str()), 0);
    const Json::Value list = reliability::folderList("docs", 2, "new");

    ASSERT_EQ(IndexFolderConfSave(list), 0);

    EXPECT_EQ(describePath(confPath()), "link:" + rooted("/persistent/index_folder.conf"));
    EXPECT_EQ(testsupport::readFile(rooted("/persistent/index_folder.conf")),
              list.toStyledString());
    EXPECT_EQ(IndexFolderConfOpen(), list);
    EXPECT_EQ(testsupport::listDir(rooted("/persistent")),
              std::vector<std::string>{"index_folder.conf"});
}

}  // namespace
