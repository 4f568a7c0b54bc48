// Applies are serialised on the configuration file's lock: an apply waits for
// another process that holds it, reads the list that process stored, and
// holds the lock itself until it is done.
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::parseJson;
using testsupport::pathList;
using testsupport::rooted;

namespace {

// True when the kernel lists a process blocked on a flock of the file with
// this inode (a "->" line of /proc/locks).
bool someoneWaitsForLock(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string inodeField = ":" + std::to_string(inode) + " ";
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("-> FLOCK") != std::string::npos &&
            line.find(inodeField) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Can this process take the lock right now, through a descriptor of its own?
bool lockIsFree()
{
    int fd = open(testsupport::confLockPath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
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

// The other process takes the lock, tells the test, waits until the kernel
// shows the apply blocked on it, stores its own list and only then lets go.
// An apply that did not wait would have read the file before that list was
// stored (and the other process would never see a waiter).
TEST_F(ApplyLockTest, WaitsForAnotherProcessHoldingTheLockAndReadsWhatItStored)
{
    if (!std::ifstream("/proc/locks")) {
        GTEST_SKIP() << "no /proc/locks to see the apply waiting";
    }
    testsupport::writeFile(testsupport::confPath(), pathList({"/docs/a"}).toStyledString());
    int held[2];
    int done[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(done), 0);

    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        int fd = open(testsupport::confLockPath().c_str(), O_WRONLY | O_CREAT, 0644);
        struct stat info;
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || fstat(fd, &info) != 0) {
            _exit(2);
        }
        (void)!write(held[1], "H", 1);
        // Bounded so that a broken apply fails the test instead of hanging it.
        bool sawWaiter = false;
        for (int i = 0; i < 3000 && !sawWaiter; ++i) {
            sawWaiter = someoneWaitsForLock(info.st_ino);
            if (!sawWaiter) {
                usleep(10000);
            }
        }
        testsupport::writeFile(testsupport::confPath(), pathList({"/docs/b"}).toStyledString());
        (void)!write(done[1], sawWaiter ? "W" : "-", 1);
        _exit(0);  // closing the descriptor releases the lock
    }
    close(held[1]);
    close(done[1]);
    char mark = 0;
    ASSERT_EQ(read(held[0], &mark, 1), 1);
    ASSERT_EQ(mark, 'H');

    IndexFolderAction action;
    const int result = action.onApply(pathList({"/docs/a"}), Json::Value(Json::arrayValue));

    // The other process wrote its mark before it let go of the lock.
    ASSERT_EQ(read(done[0], &mark, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mark, 'W') << "the apply never waited for the lock";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(action.oldFolders, pathList({"/docs/b"}));
    EXPECT_EQ(action.deletedFolders, pathList({"/docs/b"}));
    EXPECT_EQ(parseJson(testsupport::readFile(testsupport::confPath())), pathList({"/docs/a"}));
    close(held[0]);
    close(done[0]);
}

TEST_F(ApplyLockTest, HoldsTheLockWhileSignallingAndReleasesItAfterwards)
{
    std::vector<bool> freeAtSignal;
    fakeplatform::setSignalHook([&freeAtSignal] { freeAtSignal.push_back(lockIsFree()); });
    IndexFolderAction action;

    EXPECT_EQ(action.onApply(pathList({"/docs/a"}), pathList({"/docs/a"})), 0);
    EXPECT_EQ(action.onApply(Json::Value(Json::arrayValue), Json::Value()), 0);

    // Four signals from the save path, two from the removal path.
    EXPECT_EQ(freeAtSignal, std::vector<bool>(6, false));
    EXPECT_TRUE(lockIsFree());
}

TEST_F(ApplyLockTest, AFailedApplyReleasesTheLockToo)
{
    testsupport::makeDirs(testsupport::confPath() + "/busy");
    IndexFolderAction action;

    EXPECT_EQ(action.onApply(pathList({"/docs/a"}), pathList({"/docs/a"})), 1);

    EXPECT_TRUE(lockIsFree());
}

}  // namespace
