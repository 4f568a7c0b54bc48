// SPDX-License-Identifier: MIT
// Who holds an flock, from /proc/locks, against real locks that child
// processes hold: the holder's pid, never a blocked waiter's; flocks only;
// a file that cannot be looked at is not taken for a free one. And whether
// a process may open a file, from its ids, groups and capabilities.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "posix/held_locks.h"
#include "posix/monotonic_clock.h"
#include "support/child_process.h"
#include "support/lock_holder.h"
#include "support/sandbox_test.h"
#include "support/test_support.h"
#include "support/waiting_process.h"

namespace {

using namespace VELKIndexUtils;
using posix::FlockState;
using testsupport::LockHolder;

class HeldLocksTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        testsupport::makeDirs(testsupport::rooted("/locks"));
        for (const char* name : {"lock", "other"}) {
            testsupport::writeFile(path(name), "");
            chmod(path(name).c_str(), 0644);
        }
    }

    static std::string path(const std::string& name)
    {
        return testsupport::rooted("/locks/" + name);
    }
};

TEST_F(HeldLocksTest, AFileNoneHoldsOrNoFileAtAllIsFree)
{
    EXPECT_EQ(posix::flockHolding(path("lock").c_str()).state, FlockState::Free);
    EXPECT_EQ(posix::flockHolding(path("missing").c_str()).state, FlockState::Free);
}

TEST_F(HeldLocksTest, AnExclusiveFlockNamesItsHolderAndOnlyOnItsOwnFile)
{
    LockHolder holder(path("lock"));

    const posix::FlockHolding held = posix::flockHolding(path("lock").c_str());
    EXPECT_EQ(held.state, FlockState::Held);
    EXPECT_EQ(held.holder, holder.pid());
    EXPECT_EQ(held.holders, 1u);
    EXPECT_EQ(posix::flockHolding(path("other").c_str()).state, FlockState::Free);

    struct stat info;
    ASSERT_EQ(stat(path("lock").c_str(), &info), 0);
    pid_t holders[4] = {};
    const posix::FlockHolding byIdentity =
        posix::flockHolding(info.st_dev, info.st_ino, holders, 4);
    EXPECT_EQ(byIdentity.state, FlockState::Held);
    EXPECT_EQ(holders[0], holder.pid());
}

TEST_F(HeldLocksTest, ASharedFlockCountsEveryHolder)
{
    LockHolder first(path("lock"), LOCK_SH);
    LockHolder second(path("lock"), testsupport::kNobody, LOCK_SH);

    struct stat info;
    ASSERT_EQ(stat(path("lock").c_str(), &info), 0);
    pid_t holders[1] = {};
    const posix::FlockHolding held = posix::flockHolding(info.st_dev, info.st_ino, holders, 1);
    EXPECT_EQ(held.state, FlockState::Held);
    EXPECT_EQ(held.holders, 2u);
    EXPECT_TRUE(holders[0] == first.pid() || holders[0] == second.pid()) << holders[0];
    EXPECT_EQ(holders[0], held.holder) << "the first holder, and no more than asked for";
}

// A child that takes what `take` takes (true when it holds it), tells the
// test so through a pipe, and keeps it until it is killed: the test looks
// only once the child has told.
struct HoldingChild {
    pid_t pid = -1;
    bool held = false;
};

HoldingChild childHolding(const std::function<bool()>& take)
{
    int ready[2];
    if (pipe(ready) != 0) {
        return {};
    }
    HoldingChild child;
    child.pid = testsupport::startChild([&] {
        close(ready[0]);
        const char held = take() ? 1 : 0;
        (void)!write(ready[1], &held, 1);
        for (;;) {
            pause();  // until the test kills it
        }
        return 0;
    });
    close(ready[1]);
    char held = 0;
    child.held = read(ready[0], &held, 1) == 1 && held == 1;
    close(ready[0]);
    return child;
}

void endChild(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        testsupport::waitForChild(pid);
    }
}

// The lines of /proc/locks about the file `file` that tell of a blocked
// waiter.
size_t waiterLines(const struct stat& file)
{
    std::ifstream table(posix::kLockTablePath);
    char identity[64];
    snprintf(identity, sizeof identity, " %02x:%02x:%llu ", major(file.st_dev), minor(file.st_dev),
             static_cast<unsigned long long>(file.st_ino));
    size_t count = 0;
    for (std::string line; std::getline(table, line);) {
        count += line.find("->") != std::string::npos && line.find(identity) != std::string::npos;
    }
    return count;
}

// A process blocked in flock is printed after the holder with "->": it
// waits for the lock and holds nothing.
TEST_F(HeldLocksTest, ABlockedWaiterIsNotAHolder)
{
    LockHolder holder(path("lock"));
    const std::string lock = path("lock");
    const pid_t waiter = testsupport::startChild([&] {
        const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && flock(fd, LOCK_EX) == 0 ? 0 : 1;  // blocks until killed
    });
    struct stat info;
    ASSERT_EQ(stat(lock.c_str(), &info), 0);
    // The waiter is blocked once the kernel lists it; no time is assumed.
    const double deadline = posix::secondsNow() + 60;
    while (waiterLines(info) == 0 && posix::secondsNow() < deadline) {
        usleep(1000);
    }
    ASSERT_GE(waiterLines(info), 1u) << "the waiter never blocked";

    const posix::FlockHolding held = posix::flockHolding(lock.c_str());
    kill(waiter, SIGKILL);
    testsupport::waitForChild(waiter);
    EXPECT_EQ(held.state, FlockState::Held);
    EXPECT_EQ(held.holder, holder.pid());
    EXPECT_EQ(held.holders, 1u);
}

// Holders are processes: one that holds the file shared through two opens
// of it is listed twice by the kernel and counted once, as is a line read
// twice when the table shifts between two reads.
TEST_F(HeldLocksTest, AProcessHoldingTwiceIsOneHolder)
{
    const std::string lock = path("lock");
    const HoldingChild sharer = childHolding([&] {
        const int first = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        const int second = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        return first >= 0 && second >= 0 && flock(first, LOCK_SH) == 0 &&
               flock(second, LOCK_SH) == 0;
    });
    const posix::FlockHolding holding = posix::flockHolding(lock.c_str());
    endChild(sharer.pid);
    ASSERT_TRUE(sharer.held) << "the child could not hold the file twice";
    EXPECT_EQ(holding.state, FlockState::Held);
    EXPECT_EQ(holding.holder, sharer.pid);
    EXPECT_EQ(holding.holders, 1u);
}

// A POSIX record lock does not conflict with an flock, so it holds no lock
// the library takes.
TEST_F(HeldLocksTest, APosixLockIsNoFlock)
{
    const std::string lock = path("lock");
    const HoldingChild locker = childHolding([&] {
        const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        return fd >= 0 && fcntl(fd, F_SETLK, &range) == 0;
    });
    const posix::FlockHolding holding = posix::flockHolding(lock.c_str());
    endChild(locker.pid);
    ASSERT_TRUE(locker.held) << "no POSIX lock taken";
    EXPECT_EQ(holding.state, FlockState::Free);
}

TEST_F(HeldLocksTest, AFileThatCannotBeLookedAtCannotBeTold)
{
    const posix::FlockHolding holding = posix::flockHolding((path("lock") + "/below").c_str());
    EXPECT_EQ(holding.state, FlockState::CannotTell);
    EXPECT_EQ(holding.error, ENOTDIR);
    EXPECT_FALSE(holding.tableUnreadable);
}

// ---- Whether a process may open a file ----------------------------------

struct AccessCase {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    posix::ProcessAccess nobody;  // for a process of "nobody", in no group but "nogroup"
};

void PrintTo(const AccessCase& access, std::ostream* out)
{
    *out << access.name;
}

const AccessCase kAccessCases[] = {
    {"RootsFileWithoutBitsForOthers", 0640, 0, 0, posix::ProcessAccess::MayNotOpen},
    {"BitsForOthers", 0604, 0, 0, posix::ProcessAccess::MayOpen},
    {"ItsGroupWithBits", 0640, 0, 65534, posix::ProcessAccess::MayOpen},
    {"ItsGroupWithoutBits", 0600, 0, 65534, posix::ProcessAccess::MayNotOpen},
    {"ItsOwnFile", 0600, 65534, 0, posix::ProcessAccess::MayOpen},
};

class ProcessAccessTest : public HeldLocksTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(ProcessAccessTest, FollowsTheIdsGroupsAndCapabilitiesOfTheProcess)
{
    const AccessCase& access = GetParam();
    struct stat file {};
    file.st_mode = S_IFREG | access.mode;
    file.st_uid = access.owner;
    file.st_gid = access.group;
    LockHolder nobody(path("lock"), testsupport::kNobody);
    LockHolder root(path("other"));

    EXPECT_EQ(posix::processAccessTo(nobody.pid(), file), access.nobody);
    EXPECT_EQ(posix::processAccessTo(root.pid(), file), posix::ProcessAccess::MayOpen);
}

INSTANTIATE_TEST_SUITE_P(Files, ProcessAccessTest, ::testing::ValuesIn(kAccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeldLocksTest, AProcessThatHasEndedCannotBeTold)
{
    struct stat file {};
    file.st_mode = S_IFREG | 0600;
    const pid_t ended = testsupport::pidOfAnEndedProcess();
    EXPECT_EQ(posix::processAccessTo(ended, file), posix::ProcessAccess::CannotTell);
    EXPECT_LT(posix::processHasOpen(ended, 0, 0), 0);
}

TEST_F(HeldLocksTest, TellsWhetherAProcessHasTheFileOpen)
{
    LockHolder nobody(path("lock"), testsupport::kNobody);
    struct stat lock;
    struct stat other;
    ASSERT_EQ(stat(path("lock").c_str(), &lock), 0);
    ASSERT_EQ(stat(path("other").c_str(), &other), 0);

    EXPECT_EQ(posix::processHasOpen(nobody.pid(), lock.st_dev, lock.st_ino), 1);
    EXPECT_EQ(posix::processHasOpen(nobody.pid(), other.st_dev, other.st_ino), 0);
}

}  // namespace
