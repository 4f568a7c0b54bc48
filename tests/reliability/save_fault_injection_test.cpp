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

#include "child_process.h"
#include "config/conf_file_writer.h"
#include "config/conf_lock.h"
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

std::string openFailed(int flags, int err)
{
    return "indexutils:221 open(" + confPath() + ", " + std::to_string(flags) +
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

void fillUntilFull(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'x');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
}

struct Fault {
    const char* name;
    // Runs in the child before the save; returns a reason to skip, or "".
    std::function<std::string()> inject;
    // The message of the failed save (before line 473 of a failed apply).
    std::function<std::string()> message;
    // What the configuration directory must hold afterwards.
    std::function<Json::Value()> etcAfter;
};

std::vector<Fault> faults()
{
    return {
        {"FileSizeLimitCutsTheWrite",
         [] {
             signal(SIGXFSZ, SIG_IGN);
             struct rlimit limit = {1024, 1024};
             return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "setrlimit failed";
         },
         [] { return writeFailed(EFBIG); }, oldFileAndLock},

        {"DiskFull",
         [] {
             std::string why = mountPrivateTmpfs("size=64k,nr_inodes=64");
             if (why.empty()) {
                 testsupport::writeFile(confPath(), kOldText);
                 fillUntilFull(confDir() + "/" + kFillerName);
             }
             return why;
         },
         [] { return writeFailed(ENOSPC); }, oldFileAndLock},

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
         [] { return openFailed(kLockOpenFlags, EROFS); },
         [] {
             Json::Value etc(Json::objectValue);
             etc[kConfFileName] = fileHolding(kOldText);
             return etc;
         }},

        {"DescriptorsExhaustedAfterTheLock",
         [] {
             // Room for exactly one more descriptor: the lock file's.
             int lowestFree = dup(0);
             close(lowestFree);
             rlim_t room = static_cast<rlim_t>(lowestFree) + 1;
             struct rlimit limit = {room, room};
             return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? "" : "setrlimit failed";
         },
         [] { return openFailed(kTempOpenFlags, EMFILE); }, oldFileAndLock},

        {"DirectoryMissing",
         [] {
             testsupport::removeTree(confDir());
             return "";
         },
         [] { return openFailed(kLockOpenFlags, ENOENT); }, [] { return Json::Value("missing"); }},

        {"RenameTargetIsADirectory",
         [] {
             unlink(confPath().c_str());
             testsupport::makeDirs(confPath());
             testsupport::writeFile(confPath() + "/keep", "inside");
             return "";
         },
         [] { return writeFailed(EISDIR); },
         [] {
             Json::Value etc(Json::objectValue);
             etc[kConfFileName]["keep"] = fileHolding("inside");
             etc[kConfLockName] = fileHolding("");
             return etc;
         }},

        {"TempNameTakenByADirectory",
         [] {
             testsupport::makeDirs(confTempPath());
             return "";
         },
         [] { return openFailed(kTempOpenFlags, EEXIST); },
         [] {
             Json::Value etc = oldFileAndLock();
             etc[kConfTempName] = Json::Value(Json::objectValue);
             return etc;
         }},

        {"LockFileIsAPlantedSymlink",
         [] {
             return symlink(rooted("/victim").c_str(), confLockPath().c_str()) == 0
                        ? ""
                        : "symlink failed";
         },
         [] { return openFailed(kLockOpenFlags, ELOOP); },
         [] {
             Json::Value etc(Json::objectValue);
             etc[kConfFileName] = fileHolding(kOldText);
             etc[kConfLockName] = "link:" + rooted("/victim");
             return etc;
         }},
    };
}

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

enum class Operation { Save, Apply };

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
    const auto child = reliability::runInChild([&] { return saveWithFault(fault, operation); });
    ASSERT_TRUE(child.exitedWith(0)) << child.describe();
    const Json::Value report = testsupport::parseJson(child.report);
    if (report.isMember("skip")) {
        GTEST_SKIP() << report["skip"].asString();
    }

    Json::Value expectedLog(Json::arrayValue);
    expectedLog.append(std::to_string(LOG_ERR) + " " + fault.message());
    if (operation == Operation::Apply) {
        expectedLog.append(std::to_string(LOG_ERR) +
                           " indexutils:473 IndexFolderActionConfSave failed.");
    }
    EXPECT_EQ(report["rc"].asInt(), operation == Operation::Save ? -1 : 1);
    EXPECT_EQ(report["syslog"], expectedLog);
    EXPECT_EQ(report["effects"], Json::Value(Json::arrayValue)) << "signalled, ran or stored";
    EXPECT_EQ(report["etc"], fault.etcAfter()) << "old file changed or temporary file left";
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

// A symbolic link planted where a save writes a file (the configuration
// file, or its temporary file) is replaced by the new file; whatever it
// pointed at stays as it was. (One planted at the lock file fails the save:
// see the table above.)
struct PlantedLink {
    const char* name;
    std::string (*path)();
};

void PrintTo(const PlantedLink& link, std::ostream* out)
{
    *out << link.name;
}

const PlantedLink kPlantedLinks[] = {
    {"ConfigurationFile", confPath},
    {"TemporaryFile", confTempPath},
};

class PlantedLinkTest : public testsupport::FakePlatformTest,
                        public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(PlantedLinkTest, IsReplacedNotFollowed)
{
    testsupport::writeFile(rooted("/victim"), "victim");
    ASSERT_EQ(symlink(rooted("/victim").c_str(), GetParam().path().c_str()), 0);
    const Json::Value list = reliability::folderList("docs", 2, "new");

    ASSERT_EQ(IndexFolderConfSave(list), 0);

    EXPECT_EQ(testsupport::readFile(rooted("/victim")), "victim");
    EXPECT_EQ(describePath(confPath()), fileHolding(list.toStyledString()));
    EXPECT_EQ(IndexFolderConfOpen(), list);
    EXPECT_FALSE(testsupport::pathExists(confTempPath()));
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLinkTest, ::testing::ValuesIn(kPlantedLinks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
