// SPDX-License-Identifier: MIT
// The lock files with real processes, some of them of another user
// ("nobody"):
//   - a new lock file is 0640 whatever the umask, and another user cannot
//     open it; one found with bits for others loses them, and only them;
//   - a try without waiting takes a free lock and tells a held one from a
//     failure;
//   - a lock file held by a process that may not open it any more (it
//     opened it while the file had bits for others) is replaced by a new
//     one, which is then held; a holder that may open it is waited for;
//   - a lock file replaced between its open and its lock is followed to
//     the new file;
//   - a wait of some 3 s tries the lock, and sleeps, at most 20 times a
//     second (flock and the sleeps counted through the table of system calls,
//     system_call_faults.h).
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "config/file_lock.h"
#include "config/fixed_paths.h"
#include "posix/held_locks.h"
#include "posix/monotonic_clock.h"
#include "support/child_process.h"
#include "support/json_test_helpers.h"
#include "support/lock_holder.h"
#include "support/sandbox_test.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"
#include "system_call_faults.h"

using namespace VELKIndexUtils;
using testsupport::LockHolder;

namespace {

const char* const kLock = paths::kConfLockFile;

struct stat statusOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << ": " << strerror(errno);
    return info;
}

mode_t modeOf(const std::string& path)
{
    return statusOf(path).st_mode & 07777;
}

// The errno with which "nobody" fails to open `path` for reading; 0 when it
// opens it.
int nobodysOpenError(const std::string& path)
{
    const testsupport::ChildOutcome outcome = testsupport::runInChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(testsupport::kNobody.gid) != 0 ||
            setuid(testsupport::kNobody.uid) != 0) {
            return std::string("no other user");
        }
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            close(fd);
        }
        return std::to_string(error);
    });
    EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    return std::stoi(outcome.report == "no other user" ? "-1" : outcome.report);
}

// Who holds the lock on the file that `path` names now: this process or
// another (its pid), or none (0).
pid_t holderOf(const std::string& path)
{
    const posix::FlockHolding holding = posix::flockHolding(path.c_str());
    EXPECT_NE(holding.state, posix::FlockState::CannotTell) << strerror(holding.error);
    return holding.state == posix::FlockState::Held ? holding.holder : 0;
}

pid_t holderOf(const struct stat& file)
{
    const posix::FlockHolding holding = posix::flockHolding(file.st_dev, file.st_ino);
    return holding.state == posix::FlockState::Held ? holding.holder : 0;
}

class FileLockTest : public testsupport::SandboxTest {
protected:
    // A test that stopped halfway leaves no counting or hook behind.
    void TearDown() override
    {
        syscallfaults::restore(posix::sys);
        syscallfaults::restore();
        SandboxTest::TearDown();
    }
};

// ---- Modes ----------------------------------------------------------------

TEST_F(FileLockTest, ANewLockFileIs0640WhateverTheUmaskAndNobodyCannotOpenIt)
{
    // Another user reaches the folder: it opens a file there that it may.
    testsupport::writeFile(testsupport::confPath(), "[]");
    ASSERT_EQ(chmod(testsupport::confPath().c_str(), 0644), 0);
    ASSERT_EQ(nobodysOpenError(testsupport::confPath()), 0) << "the sandbox is out of its reach";

    for (const mode_t mask : {mode_t{077}, mode_t{0}, mode_t{022}}) {
        unlink(kLock);
        const mode_t before = umask(mask);
        {
            FileLock lock(kLock);
            EXPECT_TRUE(lock.held());
        }
        umask(before);
        EXPECT_EQ(modeOf(kLock), 0640u) << "umask " << mask;
        EXPECT_EQ(nobodysOpenError(kLock), EACCES) << "umask " << mask;
    }
}

struct ExistingMode {
    mode_t before;
    mode_t after;
};

TEST_F(FileLockTest, AnExistingLockFileLosesItsBitsForOthersAndKeepsTheRest)
{
    const ExistingMode modes[] = {
        {0644, 0640}, {0666, 0660}, {0606, 0600}, {0600, 0600}, {0660, 0660}, {0640, 0640},
    };
    for (const ExistingMode& mode : modes) {
        testsupport::writeFile(kLock, "");
        ASSERT_EQ(chmod(kLock, mode.before), 0);
        const ino_t inode = statusOf(kLock).st_ino;
        {
            FileLock lock = FileLock::tryOnce(kLock);
            EXPECT_TRUE(lock.held());
        }
        EXPECT_EQ(modeOf(kLock), mode.after) << std::oct << mode.before;
        EXPECT_EQ(statusOf(kLock).st_ino, inode) << "a free lock file is kept";
    }
}

// ---- A try without waiting ------------------------------------------------

TEST_F(FileLockTest, ATryTakesAFreeLockAndTellsAHeldOneFromAFailure)
{
    FileLock first = FileLock::tryOnce(kLock);
    ASSERT_TRUE(first.held());
    EXPECT_EQ(holderOf(kLock), getpid());

    // Another open of the same file is another holder, as in another process.
    FileLock second = FileLock::tryOnce(kLock);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.heldElsewhere());
    EXPECT_EQ(second.failure(), 0);
    EXPECT_FALSE(second.directoryMissing());

    FileLock moved(std::move(first));
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(first.held());  // NOLINT: the moved-from object holds nothing
    EXPECT_FALSE(first.heldElsewhere());
    moved.release();
    EXPECT_EQ(holderOf(kLock), 0);

    const FileLock missing = FileLock::tryOnce(testsupport::rooted("/no/such/dir/x.lock").c_str());
    EXPECT_FALSE(missing.held());
    EXPECT_FALSE(missing.heldElsewhere());
    EXPECT_TRUE(missing.directoryMissing());
    EXPECT_EQ(missing.failure(), ENOENT);
    EXPECT_EQ(testsupport::syslogTexts(), std::vector<std::string>()) << "a try logs nothing";
}

// ---- A holder that may not open the lock file -----------------------------

struct HolderCase {
    const char* name;
    bool asNobody;  // else root holds it
    mode_t mode;    // of the file when the holder opens it
    uid_t owner;
    gid_t group;
    bool replaced;     // the holder may not open it once its bits for others are gone
    mode_t modeAfter;  // of the file at the path afterwards
};

void PrintTo(const HolderCase& holder, std::ostream* out)
{
    *out << holder.name;
}

const HolderCase kHolderCases[] = {
    {"RootHolds", false, 0644, 0, 0, false, 0640},
    {"NobodyThroughBitsForOthers", true, 0644, 0, 0, true, 0640},
    {"NobodyWithOwnerAndGroupKept", true, 0664, 1000, 1000, true, 0660},
    {"NobodyWithoutGroupBits", true, 0604, 0, 0, true, 0600},
    {"NobodyInTheFilesGroup", true, 0644, 0, 65534, false, 0640},
    {"NobodysOwnFile", true, 0644, 65534, 0, false, 0640},
};

class HolderTest : public FileLockTest, public ::testing::WithParamInterface<HolderCase> {
protected:
    void SetUp() override
    {
        FileLockTest::SetUp();
        const HolderCase& holder = GetParam();
        testsupport::writeFile(kLock, "");
        ASSERT_EQ(chown(kLock, holder.owner, holder.group), 0);
        ASSERT_EQ(chmod(kLock, holder.mode), 0);
        old_ = statusOf(kLock);
    }

    std::unique_ptr<LockHolder> hold() const
    {
        return GetParam().asNobody ? std::make_unique<LockHolder>(kLock, testsupport::kNobody)
                                   : std::make_unique<LockHolder>(kLock);
    }

    // What is at the path after a lock that was or was not had.
    void expectAfterwards(bool held, pid_t holder) const
    {
        const HolderCase& expected = GetParam();
        const struct stat now = statusOf(kLock);
        EXPECT_EQ(held, expected.replaced);
        EXPECT_EQ(now.st_ino != old_.st_ino, expected.replaced) << "replaced or kept";
        EXPECT_EQ(now.st_mode & 07777, expected.modeAfter);
        EXPECT_EQ(now.st_uid, expected.owner);
        EXPECT_EQ(now.st_gid, expected.group);
        EXPECT_FALSE(testsupport::pathExists(std::string(kLock) + ".new"));
        // The old holder keeps its lock on the old file, which orders nothing.
        EXPECT_EQ(holderOf(old_), holder);
        std::vector<std::string> logged;
        if (expected.replaced) {
            logged.push_back("indexutils:492 " + std::string(kLock) + " was locked by pid " +
                             std::to_string(holder) +
                             ", which may not open it; a new lock file took its place");
        }
        EXPECT_EQ(testsupport::syslogTexts(), logged);
    }

    struct stat old_ {};
};

TEST_P(HolderTest, ATryReplacesTheLockFileOnlyWhenItsHolderMayNotOpenIt)
{
    const auto holder = hold();
    FileLock lock = FileLock::tryOnce(kLock);
    EXPECT_EQ(lock.heldElsewhere(), !GetParam().replaced);
    EXPECT_EQ(lock.failure(), 0);
    if (lock.held()) {
        EXPECT_EQ(holderOf(kLock), getpid()) << "the new file is the one held";
    }
    expectAfterwards(lock.held(), holder->pid());
}

INSTANTIATE_TEST_SUITE_P(Holders, HolderTest, ::testing::ValuesIn(kHolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A wait replaces it as well, at once: it does not sit out the bounded wait
// first. (A holder that may open the file is waited for, to the end: the
// proofs of the bounded wait show that.)
class ReplacingWaitTest : public HolderTest {};

TEST_P(ReplacingWaitTest, AWaitReplacesItAtOnce)
{
    const auto holder = hold();
    const double start = posix::secondsNow();
    FileLock lock(kLock);
    EXPECT_LT(posix::secondsNow() - start, kLockWaitSeconds / 2.0);
    EXPECT_EQ(holderOf(kLock), getpid());
    expectAfterwards(lock.held(), holder->pid());
}

std::vector<HolderCase> replacedCases()
{
    std::vector<HolderCase> cases;
    for (const HolderCase& holder : kHolderCases) {
        if (holder.replaced) {
            cases.push_back(holder);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Holders, ReplacingWaitTest, ::testing::ValuesIn(replacedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Another process replacing the same lock file holds the lock on the new
// file's name: this one keeps out of its way and leaves the old file.
TEST_F(FileLockTest, AReplacementUnderWayIsLeftToTheProcessThatMakesIt)
{
    testsupport::writeFile(kLock, "");
    ASSERT_EQ(chmod(kLock, 0644), 0);
    const ino_t inode = statusOf(kLock).st_ino;
    LockHolder nobody(kLock, testsupport::kNobody);
    LockHolder replacing(std::string(kLock) + ".new");

    FileLock lock = FileLock::tryOnce(kLock);
    EXPECT_TRUE(lock.heldElsewhere());
    EXPECT_EQ(statusOf(kLock).st_ino, inode);
    EXPECT_TRUE(testsupport::pathExists(std::string(kLock) + ".new")) << "not this one's to remove";
    EXPECT_EQ(testsupport::syslogTexts(), std::vector<std::string>());
}

// The holder changes between the first look and the replacement (the hook
// runs before the lock of the new file's name, the try's second flock): a
// holder that may open the file now holds it, and the file is left.
TEST_F(FileLockTest, AHolderThatChangedMeanwhileIsLookedAtAgain)
{
    testsupport::writeFile(kLock, "");
    ASSERT_EQ(chmod(kLock, 0644), 0);
    const ino_t inode = statusOf(kLock).st_ino;
    auto nobody = std::make_unique<LockHolder>(kLock, testsupport::kNobody);
    std::unique_ptr<LockHolder> root;
    // FileLock is this program's copy of the internals: its own table.
    syscallfaults::beforeNextFlock(
        [&] {
            nobody.reset();
            root = std::make_unique<LockHolder>(kLock);
        },
        1, posix::sys);

    FileLock lock = FileLock::tryOnce(kLock);
    syscallfaults::restore(posix::sys);
    ASSERT_TRUE(root) << "the hook did not run";
    EXPECT_TRUE(lock.heldElsewhere());
    EXPECT_EQ(statusOf(kLock).st_ino, inode);
    EXPECT_EQ(holderOf(kLock), root->pid());
    EXPECT_FALSE(testsupport::pathExists(std::string(kLock) + ".new"));
    EXPECT_EQ(testsupport::syslogTexts(), std::vector<std::string>());
}

// ---- A lock file replaced between the open and the lock --------------------

// Renames a new, free lock file over kLock.
void replaceTheLockFile()
{
    const std::string fresh = std::string(kLock) + ".fresh";
    testsupport::writeFile(fresh, "");
    EXPECT_EQ(rename(fresh.c_str(), kLock), 0);
}

TEST_F(FileLockTest, ALockOnAFileThatWasReplacedIsDroppedForTheNewFile)
{
    for (const bool waits : {false, true}) {
        testsupport::writeFile(kLock, "");
        const struct stat old = statusOf(kLock);
        syscallfaults::beforeNextFlock(replaceTheLockFile, 0, posix::sys);
        FileLock lock = waits ? FileLock(kLock) : FileLock::tryOnce(kLock);
        syscallfaults::restore(posix::sys);

        EXPECT_TRUE(lock.held()) << (waits ? "wait" : "try");
        EXPECT_NE(statusOf(kLock).st_ino, old.st_ino) << "the hook did not run";
        EXPECT_EQ(holderOf(kLock), getpid()) << "the file at the path is the one held";
        EXPECT_EQ(holderOf(old), 0) << "the old file's lock was let go";
    }
}

// ---- How often a wait tries ------------------------------------------------

constexpr int kHoldSeconds = 3;
constexpr int kMostPerSecond = 20;

// A save waits some 3 s for another process's hold on the configuration
// lock: it tries the lock and sleeps at most 20 times in each second it
// waited (60 for the 3 s), and at least twice: it did wait.
TEST_F(FileLockTest, AWaitOfSomeSecondsTriesAtMostTwentyTimesASecond)
{
    testsupport::writeFile(testsupport::confPath(), "[]");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = testsupport::startChild([&] {
        const int fd = open(kLock, O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
        const char held = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
        (void)!write(ready[1], &held, 1);
        // How long it holds the lock: the length of the wait measured, no
        // order between processes rests on it.
        sleep(kHoldSeconds);
        return 0;  // ending releases the lock
    });
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 1);

    syscallfaults::countLockWaits();
    const double start = posix::secondsNow();
    const int saved = IndexFolderConfSave(Json::Value(Json::arrayValue));
    const double seconds = posix::secondsNow() - start;
    syscallfaults::restore();
    testsupport::waitForChild(holder);

    EXPECT_EQ(saved, 0);
    EXPECT_LT(seconds, kLockWaitSeconds) << "the wait ran out";
    const int allowed = kMostPerSecond * static_cast<int>(std::ceil(seconds));
    EXPECT_LE(syscallfaults::flockCalls(), allowed) << "in " << seconds << " s";
    EXPECT_LE(syscallfaults::sleepCalls(), allowed) << "in " << seconds << " s";
    EXPECT_GE(syscallfaults::flockCalls(), 2) << "it never waited";
    EXPECT_GE(syscallfaults::sleepCalls(), 1);
}

}  // namespace
