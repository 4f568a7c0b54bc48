// SPDX-License-Identifier: MIT
// DORVUProcSignalByPidFile of the host stand-in with real daemons, real
// threads and real signals: who is signalled, and which pid files signal
// nobody.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/velk_platform.h"
#include "platform_test_helpers.h"
#include "support/host_device.h"
#include "support/sandbox_test.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace {

class PlatformSignalByPidFile : public testsupport::SandboxTest {
protected:
    // Writes the pid file naming id; true when signalling through it is refused
    // with code. Says on stderr what it saw otherwise (for forked children).
    bool refusesToSignal(pid_t id, int code) const
    {
        testsupport::writeFile(pidFile_, std::to_string(id) + "\n");
        const int result = DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2);
        if (result == 0 || DORVUErrGet() != code) {
            fprintf(stderr, "pid file with %d: result %d, code %d\n", static_cast<int>(id), result,
                    DORVUErrGet());
            return false;
        }
        return true;
    }

    const std::string pidFile_ = testsupport::indexDaemonPidFile();
};

// A thread that keeps its id in use until it is destroyed.
class WaitingThread {
public:
    WaitingThread() : thread_([this] { run(); }) { id_ = idFuture_.get(); }
    ~WaitingThread()
    {
        release_.set_value();
        thread_.join();
    }
    WaitingThread(const WaitingThread&) = delete;
    WaitingThread& operator=(const WaitingThread&) = delete;

    pid_t id() const { return id_; }

private:
    void run()
    {
        idPromise_.set_value(gettid());
        release_.get_future().wait();
    }

    std::promise<pid_t> idPromise_;
    std::future<pid_t> idFuture_ = idPromise_.get_future();
    std::promise<void> release_;
    pid_t id_ = 0;
    std::thread thread_;
};

// A forked child ends by SIGUSR2 if it receives one.
void takeSigusr2ByDefault()
{
    signal(SIGUSR2, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR2);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

// Checks that a refused signal did not reach the daemon anyway: after each
// refusal a SIGWINCH goes out through a valid pid file, and a SIGUSR2 that got
// through would be recorded before it (lower numbers are taken first).
class RefusalProbe {
public:
    explicit RefusalProbe(const testsupport::RecordingDaemon& daemon) : daemon_(daemon)
    {
        testsupport::writeFile(validPidFile_, std::to_string(daemon.pid()) + "\n");
    }

    void expectRefused(const std::string& pidFile, int code)
    {
        EXPECT_LT(DORVUProcSignalByPidFile(pidFile.c_str(), SIGUSR2), 0);
        EXPECT_EQ(DORVUErrGet(), code);
        ASSERT_EQ(DORVUProcSignalByPidFile(validPidFile_.c_str(), SIGWINCH), 0);
        ++sent_;
        EXPECT_EQ(daemon_.waitForSignals(sent_), std::vector<int>(sent_, SIGWINCH));
    }

private:
    const testsupport::RecordingDaemon& daemon_;
    const std::string validPidFile_ = testsupport::mediaServerPidFile();
    size_t sent_ = 0;
};

// Sets the time the file counts as last written.
void setWrittenAt(const std::string& path, time_t when)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(PlatformSignalByPidFile, SignalsTheProcessThePidFileNames)
{
    testsupport::RecordingDaemon daemon(pidFile_);
    EXPECT_EQ(testsupport::readFile(pidFile_), std::to_string(daemon.pid()) + "\n");

    EXPECT_EQ(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2), 0);
    EXPECT_EQ(daemon.waitForSignals(1), std::vector<int>{SIGUSR2});
    EXPECT_EQ(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGCONT), 0);
    EXPECT_EQ(daemon.waitForSignals(2), (std::vector<int>{SIGUSR2, SIGCONT}));

    // The same without the newline.
    testsupport::writeFile(pidFile_, std::to_string(daemon.pid()));
    EXPECT_EQ(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2), 0);
    EXPECT_EQ(daemon.waitForSignals(3), (std::vector<int>{SIGUSR2, SIGCONT, SIGUSR2}));
}

TEST_F(PlatformSignalByPidFile, EachDaemonGetsOnlyItsOwnSignal)
{
    const std::string mediaPidFile = testsupport::mediaServerPidFile();
    testsupport::RecordingDaemon indexDaemon(pidFile_);
    testsupport::RecordingDaemon mediaServer(mediaPidFile);
    EXPECT_EQ(DORVUProcSignalByPidFile(pidFile_.c_str(), 12), 0);
    EXPECT_EQ(DORVUProcSignalByPidFile(mediaPidFile.c_str(), 18), 0);
    EXPECT_EQ(indexDaemon.waitForSignals(1), std::vector<int>{12});
    EXPECT_EQ(mediaServer.waitForSignals(1), std::vector<int>{18});
}

// Signal 0 only asks whether the process exists, so a content that wrongly
// names a process group, every process, init or the test itself harms nobody
// here: it shows as the result 0 or as a code other than the refusal's.
TEST_F(PlatformSignalByPidFile, ContentThatIsNoValidPidSignalsNobody)
{
    testsupport::RecordingDaemon daemon(pidFile_);
    ASSERT_EQ(DORVUProcSignalByPidFile(pidFile_.c_str(), 0), 0) << "a valid pid must pass";

    const std::string ownPid = std::to_string(getpid());
    const std::pair<std::string, int> cases[] = {
        {"0", EINVAL},          {"1", EINVAL},          {"-1", EINVAL},
        {"-5", EINVAL},         {"abc", EINVAL},        {"12abc", EINVAL},
        {" 123", EINVAL},       {"123 ", EINVAL},       {"99999999999999999999", EINVAL},
        {"2147483648", EINVAL}, {"4294967295", EINVAL}, {"4294967297", EINVAL},
        {"", EINVAL},           {"\n", EINVAL},         {ownPid, EPERM},
        {ownPid + "\n", EPERM},
    };
    for (const auto& [content, code] : cases) {
        SCOPED_TRACE("[" + content + "]");
        testsupport::writeFile(pidFile_, content);
        EXPECT_LT(DORVUProcSignalByPidFile(pidFile_.c_str(), 0), 0);
        EXPECT_EQ(DORVUErrGet(), code);
    }
}

// Lenient parsing would find the daemon's pid in these.
TEST_F(PlatformSignalByPidFile, PidAmongOtherBytesSignalsNobody)
{
    testsupport::RecordingDaemon daemon(pidFile_);
    RefusalProbe probe(daemon);
    const std::string pid = std::to_string(daemon.pid());
    const std::string cases[] = {
        pid + "abc",  " " + pid,        pid + " ",
        pid + "\n\n", pid + "\r\n",     "+" + pid,
        "0" + pid,    pid + "\n" + pid, pid + std::string(1, '\0'),
        "\n" + pid,   pid + ".0",       pid + "\n" + std::string(4096, '\n'),
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE("[" + content.substr(0, 16) + "]");
        testsupport::writeFile(pidFile_, content);
        probe.expectRefused(pidFile_, EINVAL);
    }
}

TEST_F(PlatformSignalByPidFile, MissingFileOrProcessIsAFailure)
{
    EXPECT_LT(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2), 0);
    EXPECT_EQ(DORVUErrGet(), ENOENT);

    const pid_t gone = testsupport::startChild([] { return 0; });
    ASSERT_TRUE(testsupport::exitedWith(testsupport::waitForChild(gone), 0));
    testsupport::writeFile(pidFile_, std::to_string(gone) + "\n");
    EXPECT_LT(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2), 0);
    EXPECT_EQ(DORVUErrGet(), ESRCH);
}

TEST_F(PlatformSignalByPidFile, AFifoOrADirectoryInPlaceOfThePidFileIsRefusedAtOnce)
{
    ASSERT_EQ(mkfifo(pidFile_.c_str(), 0644), 0);
    EXPECT_LT(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2), 0);
    EXPECT_EQ(DORVUErrGet(), EINVAL);

    testsupport::removeTree(pidFile_);
    testsupport::makeDirs(pidFile_);
    EXPECT_LT(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2), 0);
    EXPECT_EQ(DORVUErrGet(), EINVAL);
}

// ---- Thread ids ------------------------------------------------------------

// A signal sent to any thread id of a process reaches the whole process. The
// child would end by SIGUSR2 if one of these got through.
TEST_F(PlatformSignalByPidFile, NoThreadOfTheCallingProcessIsSignalled)
{
    const pid_t child = platformtest::forkChild([this] {
        takeSigusr2ByDefault();
        const WaitingThread other;
        bool fromMainThread =
            refusesToSignal(getpid(), EPERM) && refusesToSignal(other.id(), EPERM);
        bool fromOtherThread = false;
        std::thread([&] {
            fromOtherThread = refusesToSignal(gettid(), EPERM) &&
                              refusesToSignal(getpid(), EPERM) &&
                              refusesToSignal(other.id(), EPERM);
        }).join();
        return fromMainThread && fromOtherThread;
    });
    EXPECT_TRUE(platformtest::childSucceeded(child)) << "the caller was signalled or not refused";
}

// Only a process's own id names it: the id of another of its threads would
// signal it too, and after pid reuse that process is an unrelated one.
TEST_F(PlatformSignalByPidFile, AThreadIdOfAnotherProcessSignalsNobody)
{
    int report[2];
    int release[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = platformtest::forkChild([&] {
        takeSigusr2ByDefault();
        close(report[0]);
        close(release[1]);
        const WaitingThread other;
        const pid_t id = other.id();
        char byte;
        return write(report[1], &id, sizeof id) == sizeof id && read(release[0], &byte, 1) == 0;
    });
    close(report[1]);
    close(release[0]);
    pid_t threadId = 0;
    EXPECT_EQ(read(report[0], &threadId, sizeof threadId), static_cast<ssize_t>(sizeof threadId));
    EXPECT_NE(threadId, child);
    EXPECT_TRUE(refusesToSignal(threadId, ESRCH));
    close(release[1]);  // lets the child end
    close(report[0]);
    EXPECT_TRUE(platformtest::childSucceeded(child)) << "the other process was signalled";
}

// ---- When the pid file was written -------------------------------------------

// A process that started after the pid file was last written got its pid
// after the daemon that wrote the file had died.
TEST_F(PlatformSignalByPidFile, APidFileOlderThanItsProcessSignalsNobody)
{
    testsupport::RecordingDaemon daemon(pidFile_);
    RefusalProbe probe(daemon);
    const time_t now = time(nullptr);
    // A minute and an hour before the daemon started, and in an earlier boot.
    for (const time_t writtenAt : {now - 60, now - 3600, time_t{86400}}) {
        SCOPED_TRACE(writtenAt);
        setWrittenAt(pidFile_, writtenAt);
        probe.expectRefused(pidFile_, ESTALE);
    }
}

TEST_F(PlatformSignalByPidFile, APidFileWrittenAfterItsProcessStartedSignalsIt)
{
    testsupport::RecordingDaemon daemon(pidFile_);  // writes the file once it runs
    const time_t now = time(nullptr);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"as the daemon wrote it", [] {}},
        {"an hour ahead of the clock", [&] { setWrittenAt(pidFile_, now + 3600); }},
        // File systems that keep whole seconds may date the write that early.
        {"a second before now", [&] { setWrittenAt(pidFile_, now - 1); }},
        {"an hour before, then written again",
         [&] {
             setWrittenAt(pidFile_, now - 3600);
             EXPECT_LT(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2), 0);
             testsupport::writeFile(pidFile_, std::to_string(daemon.pid()) + "\n");
         }},
    };
    size_t sent = 0;
    for (const auto& [what, write] : cases) {
        SCOPED_TRACE(what);
        write();
        EXPECT_EQ(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2), 0);
        ++sent;
        EXPECT_EQ(daemon.waitForSignals(sent), std::vector<int>(sent, SIGUSR2));
    }
}

}  // namespace
