// SPDX-License-Identifier: MIT
// Applies are ordered by two locks: the configuration lock, held by every
// store of the list for as long as the store lasts, and the apply lock, held
// by an apply from start to end. An apply waits for another process that
// holds either, and reads the list that process stored.
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/child_process.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::parseJson;
using testsupport::pathList;
using testsupport::rooted;

namespace {

std::string applyLockPath()
{
    return testsupport::confDir() + "/index_folder.conf.apply.lock";
}

// Can this process take the lock right now, through a descriptor of its own?
bool lockIsFree(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

class ApplyLockTest : public testsupport::FakePlatformTest {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        for (const char* dir : {"/vol1/docs/a", "/vol1/docs/b"}) {
            testsupport::makeDirs(rooted(dir));
        }
        fakeplatform::addShare("docs", rooted("/vol1/docs"));
    }
};

class HeldLockTest : public ApplyLockTest, public ::testing::WithParamInterface<const char*> {};

// The other process takes the lock, tells the test, holds the lock a while,
// stores its own list and only then lets go. An apply that did not wait would
// have read the file before that list was stored.
TEST_P(HeldLockTest, AnApplyWaitsForItAndReadsWhatTheHolderStored)
{
    const std::string lock = testsupport::confDir() + "/" + GetParam();
    testsupport::writeFile(testsupport::confPath(), pathList({"/docs/a"}).toStyledString());
    int held[2];
    ASSERT_EQ(pipe(held), 0);

    const pid_t other = testsupport::startChild([&] {
        int fd = open(lock.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) {
            return 2;
        }
        (void)!write(held[1], "H", 1);
        usleep(300000);
        testsupport::writeFile(testsupport::confPath(), pathList({"/docs/b"}).toStyledString());
        return 0;  // ending closes the descriptor, which releases the lock
    });
    close(held[1]);
    char mark = 0;
    ASSERT_EQ(read(held[0], &mark, 1), 1);
    close(held[0]);

    IndexFolderAction action;
    const int result = action.onApply(pathList({"/docs/a"}), Json::Value(Json::arrayValue));

    const int status = testsupport::waitForChild(other);
    EXPECT_TRUE(testsupport::exitedWith(status, 0)) << testsupport::describeStatus(status);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(action.oldFolders, pathList({"/docs/b"})) << "the apply did not wait for " << lock;
    EXPECT_EQ(action.deletedFolders, pathList({"/docs/b"}));
    EXPECT_EQ(parseJson(testsupport::readFile(testsupport::confPath())), pathList({"/docs/a"}));
}

INSTANTIATE_TEST_SUITE_P(Locks, HeldLockTest, ::testing::Values("index_folder.conf.lock"),
                         [](const auto& info) { return testsupport::caseName(info.param); });

// The worker role is never waited for: with another process holding it, an
// apply stores its list, queues its steps for that worker and returns 0 while
// the holder still holds it; a recovery once it is gone carries them out.
TEST_F(ApplyLockTest, AnApplyHandsItsStepsToTheHolderOfTheRoleWithoutWaiting)
{
    int held[2];
    int release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = testsupport::startChild([&] {
        int fd = open(applyLockPath().c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) {
            return 2;
        }
        (void)!write(held[1], "H", 1);
        char go = 0;
        return read(release[0], &go, 1) == 1 ? 0 : 3;
    });
    close(held[1]);
    close(release[0]);
    char mark = 0;
    ASSERT_EQ(read(held[0], &mark, 1), 1);
    close(held[0]);

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(pathList({"/docs/a"}), pathList({"/docs/a"})), 0);

    EXPECT_FALSE(lockIsFree(applyLockPath())) << "the holder still holds the role";
    EXPECT_EQ(parseJson(testsupport::readFile(testsupport::confPath())), pathList({"/docs/a"}));
    EXPECT_THAT(testsupport::eventsStartingWith({"DORVUExec"}), ::testing::IsEmpty());
    EXPECT_THAT(testsupport::readFile(testsupport::confPath() + ".owed"),
                ::testing::HasSubstr("\"/docs/a\""));
    (void)!write(release[1], "G", 1);
    close(release[1]);
    EXPECT_TRUE(testsupport::exitedWith(testsupport::waitForChild(holder), 0));

    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_EQ(testsupport::eventsStartingWith({"DORVUExec"}).size(), 2u);
    EXPECT_FALSE(testsupport::pathExists(testsupport::confPath() + ".owed"));
}

// The store holds the configuration lock while its own save signals; the
// apply's signals come after the store let go of it, so an indexer run or a
// daemon that saves the list does not wait. The worker role is taken only
// after that, and given up at the end.
TEST_F(ApplyLockTest, ReleasesTheConfigurationLockAfterTheStoreAndTheRoleAtTheEnd)
{
    std::vector<bool> confFreeAtSignal;
    std::vector<bool> applyFreeAtSignal;
    fakeplatform::setSignalHook([&] {
        confFreeAtSignal.push_back(lockIsFree(testsupport::confLockPath()));
        applyFreeAtSignal.push_back(lockIsFree(applyLockPath()));
    });
    IndexFolderAction action;

    EXPECT_EQ(action.onApply(pathList({"/docs/a"}), pathList({"/docs/a"})), 0);
    EXPECT_EQ(action.onApply(Json::Value(Json::arrayValue), Json::Value()), 0);

    // Two signals from the save itself, two from the apply; then two from the
    // removal path.
    EXPECT_EQ(confFreeAtSignal, (std::vector<bool>{false, false, true, true, true, true}));
    EXPECT_EQ(applyFreeAtSignal, std::vector<bool>(6, true));
    EXPECT_TRUE(lockIsFree(testsupport::confLockPath()));
    EXPECT_TRUE(lockIsFree(applyLockPath()));
}

TEST_F(ApplyLockTest, AFailedApplyReleasesBothLocks)
{
    testsupport::makeDirs(testsupport::confPath() + "/busy");
    IndexFolderAction action;

    EXPECT_EQ(action.onApply(pathList({"/docs/a"}), pathList({"/docs/a"})), 1);

    EXPECT_TRUE(lockIsFree(testsupport::confLockPath()));
    EXPECT_TRUE(lockIsFree(applyLockPath()));
}

}  // namespace
