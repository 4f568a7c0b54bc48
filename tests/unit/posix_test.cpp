// SPDX-License-Identifier: MIT
// The system-call layer that the library, the stand-in and the command
// share: whole writes that stop at the first failure, directory syncs that
// say which step failed, the open that accepts only a regular file, and the
// table that all of them call the kernel through.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "posix/directory_sync.h"
#include "posix/read_all.h"
#include "posix/regular_file.h"
#include "posix/system_calls.h"
#include "posix/write_all.h"
#include "support/child_process.h"
#include "support/sandbox_test.h"
#include "support/test_support.h"

namespace {

using namespace VELKIndexUtils;

class PosixTest : public testsupport::SandboxTest {
protected:
    std::string path(const std::string& name) const
    {
        return testsupport::rooted("/posix/" + name);
    }

    void SetUp() override
    {
        SandboxTest::SetUp();
        testsupport::makeDirs(testsupport::rooted("/posix"));
    }
};

// A file size limit cuts a write short: what fits is written, and the write
// after it fails. Run in a child, since the limit holds for the process.
TEST_F(PosixTest, WriteAllGoesOnAfterAShortWriteAndReportsTheFailureAfterIt)
{
    const std::string file = path("limited");
    const testsupport::ChildOutcome outcome = testsupport::runInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {10, 10};
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return std::string("no setup");
        }
        const std::string text = "0123456789abcdefghijklmnop";
        const int error = posix::writeAll(fd, text.data(), text.size());
        close(fd);
        return std::to_string(error);
    });
    ASSERT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    EXPECT_EQ(outcome.report, std::to_string(EFBIG));
    EXPECT_EQ(testsupport::readFile(file), "0123456789") << "the short write was not kept";
}

TEST_F(PosixTest, WriteAllWritesEverythingAndNamesTheErrnoOfAFailedWrite)
{
    const std::string file = path("whole");
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string text(200000, 'x');
    EXPECT_EQ(posix::writeAll(fd, text.data(), text.size()), 0);
    close(fd);
    EXPECT_EQ(testsupport::readFile(file), text);

    fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(posix::writeAll(fd, "y", 1), EBADF) << "a read-only descriptor";
    close(fd);
}

// The size given only sizes the first read: too small, too large or
// unknown, the whole file is appended after what the string held.
TEST_F(PosixTest, AppendAllReadsToTheEndWhateverSizeItExpects)
{
    std::string content;
    for (int i = 0; content.size() < 70000; ++i) {
        content += std::to_string(i) + ",";
    }
    testsupport::writeFile(path("long"), content);
    const size_t expectations[] = {0, 1, content.size() - 1, content.size(), 4 * content.size()};
    for (const size_t expected : expectations) {
        SCOPED_TRACE("expecting " + std::to_string(expected));
        const int fd = open(path("long").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string text = "before:";
        EXPECT_EQ(posix::appendAll(fd, text, expected), 0);
        close(fd);
        EXPECT_EQ(text, "before:" + content);
    }
}

TEST_F(PosixTest, AppendAllNamesTheErrnoOfAFailedReadAndKeepsWhatCameBefore)
{
    const int fd = open(path("empty").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string text = "kept";
    EXPECT_EQ(posix::appendAll(fd, text), EBADF) << "a write-only descriptor";
    close(fd);
    EXPECT_EQ(text, "kept");
}

// What each kind of file is refused with; a regular file is kept open.
TEST_F(PosixTest, OpenRegularFileKeepsOnlyARegularFile)
{
    testsupport::writeFile(path("file"), "text");
    testsupport::makeDirs(path("folder"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("file", path("link").c_str()), 0);
    struct Case {
        const char* name;
        int flags;
        int error;
    };
    const Case cases[] = {
        {"file", O_RDONLY, 0},
        {"link", O_RDONLY, 0},
        {"link", O_RDONLY | O_NOFOLLOW, ELOOP},
        {"folder", O_RDONLY, EISDIR},
        {"fifo", O_RDONLY | O_NONBLOCK, EINVAL},
        {"missing", O_RDONLY, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        const int before = testsupport::openFdCount();
        int fd = -1;
        struct stat info {};
        EXPECT_EQ(posix::openRegularFile(path(c.name).c_str(), c.flags | O_CLOEXEC, 0, fd, &info),
                  c.error);
        if (c.error == 0) {
            EXPECT_GE(fd, 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_size, 4);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1) << "a refused file left its descriptor";
        }
        EXPECT_EQ(testsupport::openFdCount(), before) << "a descriptor leaked";
    }
}

TEST_F(PosixTest, OpenRegularFileCreatesWithTheModeGiven)
{
    const mode_t oldMask = umask(0);
    int fd = -1;
    EXPECT_EQ(posix::openRegularFile(path("new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640, fd),
              0);
    umask(oldMask);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat info {};
    ASSERT_EQ(stat(path("new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Which step failed decides what the library logs.
TEST_F(PosixTest, SyncDirectoryTellsTheOpenFromTheSync)
{
    testsupport::writeFile(path("file"), "text");
    struct Case {
        const char* name;
        int openError;
    };
    const Case cases[] = {{"", 0}, {"missing", ENOENT}, {"file", ENOTDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const posix::DirectorySync sync = posix::syncDirectory(path(c.name).c_str());
        EXPECT_EQ(sync.openError, c.openError);
        EXPECT_EQ(sync.syncError, 0);
        EXPECT_EQ(sync.error(), c.openError);
    }
}

// The helpers call through the table: an entry replaced is the call they
// make, with its errno, and the table put back is the C library again.
TEST_F(PosixTest, TheHelpersCallTheKernelThroughTheTable)
{
    const std::string file = path("through");
    testsupport::writeFile(file, "text");
    posix::sys.fsync = [](int) {
        errno = EIO;
        return -1;
    };
    posix::sys.read = [](int, void*, size_t) -> ssize_t {
        errno = ENOMEM;
        return -1;
    };
    const posix::DirectorySync sync = posix::syncDirectory(path("").c_str());
    int fd = -1;
    const int opened = posix::openRegularFile(file.c_str(), O_RDONLY | O_CLOEXEC, 0, fd);
    std::string text;
    const int readError = opened == 0 ? posix::appendAll(fd, text) : -1;
    if (opened == 0) {
        close(fd);
    }
    posix::sys = posix::cLibraryCalls();

    EXPECT_EQ(sync.openError, 0);
    EXPECT_EQ(sync.syncError, EIO);
    ASSERT_EQ(opened, 0);
    EXPECT_EQ(readError, ENOMEM);
    EXPECT_EQ(posix::syncDirectory(path("").c_str()).error(), 0) << "the table was not put back";
}

}  // namespace
