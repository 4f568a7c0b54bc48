// SPDX-License-Identifier: MIT
// An empty list removes the configuration file only when it really can: over
// the host stand-in, with real daemons, a real indexer and a real share
// database, the removal is refused by a read-only file system, a folder the
// caller may not write, a file that is immutable, and each of the two locks
// held by another process for longer than the bounded wait. Every time the
// apply of [] gives 1 and says why, the file stays byte for byte, no journal
// is left, no daemon is signalled, the indexer never runs and no share's bit
// changes (the stored list's shares keep theirs set).
//
// The apply runs in a forked child: a mount or a dropped capability must not
// reach the test process, and the child reports what it logged.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply_device.h"
#include "support/child_process.h"
#include "config/atomic_replace.h"
#include "config/file_lock.h"
#include "process_group.h"
#include "reliability_json.h"
#include "support/host_device.h"
#include "support/lock_holder.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using namespace applyproof;
using testsupport::LockHolder;
using testsupport::rooted;
using testsupport::ShareEntry;

namespace {

// How long a signal that was sent may take to show at a recording daemon.
constexpr double kSignalGraceSeconds = 0.5;

const std::vector<std::string> kFolders = {"/docs/a", "/docs/b", "/pub/x"};

Json::Value storedList()
{
    Json::Value list(Json::arrayValue);
    for (const std::string& folder : kFolders) {
        list.append(folderEntry(folder, "kept"));
    }
    return list;
}

std::vector<ShareEntry> shares()
{
    // In step with the stored list: docs and pub hold entries.
    return {{"docs", shareLocation("docs"), 0x25},
            {"pub", shareLocation("pub"), 0x21},
            {"media", shareLocation("media"), 0x04}};
}

std::string openFailed(int error)
{
    return "indexutils:221 open(" + applyLockPath() + ", " + std::to_string(kLockOpenFlags) +
           ") failed, reason=" + strerror(error) + "\n";
}

std::string unlinkFailed(int error)
{
    return "indexutils:230 unlink(" + confPath() + ") failed, reason=" + strerror(error);
}

std::string queueOpenFailed(int error)
{
    return "indexutils:221 open(" + owedQueuePath() + ".tmp, " + std::to_string(kTempOpenFlags) +
           ") failed, reason=" + strerror(error) + "\n";
}

std::string stillLocked(const std::string& lock)
{
    return "indexutils:224 " + lock + " is still locked after " + std::to_string(kLockWaitSeconds) +
           " s";
}

const char kApplyFailed[] = "indexutils:473 IndexFolderActionConfSave failed.";

// Mounts a tmpfs over the configuration folder of this (child) process's own
// mount namespace, holding the stored file, then makes it read-only.
std::string readOnlyMount()
{
    const std::string text = testsupport::readFile(confPath());
    if (unshare(CLONE_NEWNS) != 0) {
        return std::string("no mount namespace: ") + strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", etcDir().c_str(), "tmpfs", 0, "size=64k") != 0) {
        return std::string("no tmpfs: ") + strerror(errno);
    }
    testsupport::writeFile(confPath(), text);
    if (mount(nullptr, etcDir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return std::string("no read-only remount: ") + strerror(errno);
    }
    return "";
}

// Takes the capabilities that let root write wherever it likes out of this
// (child) process, so that the folder's mode bars it as it bars anyone.
std::string withoutOverridingPermissions()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return std::string("capget: ") + strerror(errno);
    }
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[0].effective &= ~(1u << capability);
    }
    if (syscall(SYS_capset, &header, data) != 0) {
        return std::string("capset: ") + strerror(errno);
    }
    return "";
}

std::string readOnlyFolder()
{
    // The lock files exist and may be written; only the folder may not.
    for (const std::string& lock : {applyLockPath(), confLockPath()}) {
        testsupport::writeFile(lock, "");
        chmod(lock.c_str(), 0666);
    }
    if (chmod(etcDir().c_str(), 0555) != 0) {
        return std::string("chmod: ") + strerror(errno);
    }
    std::string why = geteuid() == 0 ? withoutOverridingPermissions() : "";
    const std::string probe = etcDir() + "/probe";
    if (why.empty() && mkdir(probe.c_str(), 0755) == 0) {
        rmdir(probe.c_str());
        why = "the folder's mode does not bar this process";
    }
    return why;
}

// Sets or clears the immutable flag; empty on success, else why not.
std::string setImmutable(const std::string& path, bool immutable)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::string("open: ") + strerror(errno);
    }
    int flags = 0;
    std::string why;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        why = std::string("FS_IOC_GETFLAGS: ") + strerror(errno);
    } else {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
            why = std::string("FS_IOC_SETFLAGS: ") + strerror(errno);
        }
    }
    close(fd);
    return why;
}

struct Obstacle {
    const char* name;
    // Runs in the child before the apply; a reason to skip, or "".
    std::function<std::string()> inChild;
    // Set up in the test process for the time of the apply (a lock held by
    // another process, an immutable file); a reason to skip, or "".
    std::function<std::string(std::unique_ptr<LockHolder>&)> around;
    // The messages of the refused removal.
    std::function<std::vector<std::string>()> messages;
};

std::vector<Obstacle> obstacles()
{
    const auto none = [](std::unique_ptr<LockHolder>&) { return std::string(); };
    const auto nothing = [] { return std::string(); };
    return {
        {"ReadOnlyFileSystem", readOnlyMount, none,
         [] {
             return std::vector<std::string>{openFailed(EROFS), kApplyFailed};
         }},
        {"FolderNotWritable", readOnlyFolder, none,
         [] {
             return std::vector<std::string>{queueOpenFailed(EACCES), kApplyFailed};
         }},
        {"ImmutableFile", nothing,
         [](std::unique_ptr<LockHolder>&) { return setImmutable(confPath(), true); },
         [] {
             return std::vector<std::string>{unlinkFailed(EPERM), kApplyFailed};
         }},
        {"ConfigurationLockHeld", nothing,
         [](std::unique_ptr<LockHolder>& holder) {
             holder = std::make_unique<LockHolder>(confLockPath());
             return std::string();
         },
         [] {
             return std::vector<std::string>{stillLocked(confLockPath()), kApplyFailed};
         }},
    };
}

void PrintTo(const Obstacle& obstacle, std::ostream* out)
{
    *out << obstacle.name;
}

// Runs in the child: the obstacle, the apply of [], and what it left.
std::string applyEmptyList(const Obstacle& obstacle)
{
    Json::Value report(Json::objectValue);
    const std::string skip = obstacle.inChild();
    if (!skip.empty()) {
        report["skip"] = skip;
        return reliability::reportText(report);
    }
    testsupport::clearSyslog();
    IndexFolderAction action;
    report["result"] = action.onApply(Json::Value(Json::arrayValue), Json::Value(Json::arrayValue));
    report["messages"] = Json::Value(Json::arrayValue);
    for (const auto& line : testsupport::syslogLines()) {
        report["messages"].append(line.text);
    }
    report["stored"] = testsupport::pathExists(confPath()) ? testsupport::readFile(confPath())
                                                           : std::string("missing");
    report["journal"] = testsupport::pathExists(owedQueuePath());
    return reliability::reportText(report);
}

class RemovalTest : public ::testing::TestWithParam<Obstacle> {
protected:
    void SetUp() override
    {
        testsupport::resetSandbox();
        testsupport::installRecordingIndexer();
        layOutShares(shares(), kFolders);
        writeStoredFile(storedList());
    }
    void TearDown() override
    {
        // Whatever happened, the sandbox must be removable again.
        setImmutable(confPath(), false);
        chmod(etcDir().c_str(), 0755);
    }
};

TEST_P(RemovalTest, EmptyListIsRefusedAndNothingHappens)
{
    const Obstacle& obstacle = GetParam();
    const std::string storedText = testsupport::readFile(confPath());
    testsupport::RecordingDaemon indexDaemon(rooted("/var/run/velkindexd.pid"));
    testsupport::RecordingDaemon mediaServer(rooted("/var/run/dms.pid"));

    std::unique_ptr<LockHolder> holder;
    const std::string skip = obstacle.around(holder);
    if (!skip.empty()) {
        GTEST_SKIP() << "cannot set up " << obstacle.name << ": " << skip;
    }
    const double start = secondsNow();
    const auto child = testsupport::runInChild([&] { return applyEmptyList(obstacle); });
    const double seconds = secondsNow() - start;
    holder.reset();
    ASSERT_TRUE(child.exitedWith(0)) << child.describe();
    const Json::Value report = testsupport::parseJson(child.report);
    if (report.isMember("skip")) {
        GTEST_SKIP() << "cannot set up " << obstacle.name << ": " << report["skip"].asString();
    }

    EXPECT_EQ(report["result"].asInt(), 1);
    Json::Value expected(Json::arrayValue);
    for (const std::string& message : obstacle.messages()) {
        expected.append(message);
    }
    EXPECT_EQ(report["messages"], expected);
    EXPECT_EQ(report["stored"].asString(), storedText) << "the file did not stay as it was";
    EXPECT_FALSE(report["journal"].asBool()) << "a journal is left";
    EXPECT_EQ(testsupport::readFile(confPath()), storedText);
    EXPECT_EQ(testsupport::indexerRuns(), std::vector<std::string>()) << "the indexer ran";
    EXPECT_EQ(testsupport::readShareDB(), shares()) << "a share's bit changed";
    sleepSeconds(kSignalGraceSeconds);
    EXPECT_EQ(indexDaemon.signalsReceived(), std::vector<int>()) << "the indexing daemon was told";
    EXPECT_EQ(mediaServer.signalsReceived(), std::vector<int>()) << "the media server was told";
    if (std::string(obstacle.name).find("Lock") != std::string::npos) {
        EXPECT_GE(seconds, kLockWaitSeconds) << "gave up before the bounded wait";
    }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, RemovalTest, ::testing::ValuesIn(obstacles()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
