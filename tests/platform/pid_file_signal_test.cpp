// DORVUProcSignalByPidFile of the host stand-in with real daemons and real
// signals: who is signalled, and which pid files signal nobody.
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/velk_platform.h"
#include "support/host_device.h"
#include "support/test_support.h"

namespace {

using testsupport::rooted;

class PlatformSignalByPidFile : public ::testing::Test {
protected:
    void SetUp() override { testsupport::resetSandbox(); }

    const std::string pidFile_ = rooted("/var/run/velkindexd.pid");
};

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
    const std::string mediaPidFile = rooted("/var/run/dms.pid");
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

// Lenient parsing would find the daemon's pid in these; a signal it then
// received would come before the later one, which has a higher number.
TEST_F(PlatformSignalByPidFile, PidAmongOtherBytesSignalsNobody)
{
    testsupport::RecordingDaemon daemon(pidFile_);
    const std::string pid = std::to_string(daemon.pid());
    const std::string validPidFile = rooted("/var/run/dms.pid");
    testsupport::writeFile(validPidFile, pid + "\n");

    const std::string cases[] = {
        pid + "abc",  " " + pid,        pid + " ",
        pid + "\n\n", pid + "\r\n",     "+" + pid,
        "0" + pid,    pid + "\n" + pid, pid + std::string(1, '\0'),
        "\n" + pid,   pid + ".0",       pid + "\n" + std::string(4096, '\n'),
    };
    size_t sent = 0;
    for (const std::string& content : cases) {
        SCOPED_TRACE("[" + content.substr(0, 16) + "]");
        testsupport::writeFile(pidFile_, content);
        EXPECT_LT(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2), 0);
        EXPECT_EQ(DORVUErrGet(), EINVAL);
        ASSERT_EQ(DORVUProcSignalByPidFile(validPidFile.c_str(), SIGWINCH), 0);
        ++sent;
        EXPECT_EQ(daemon.waitForSignals(sent), std::vector<int>(sent, SIGWINCH));
    }
}

TEST_F(PlatformSignalByPidFile, MissingFileOrProcessIsAFailure)
{
    EXPECT_LT(DORVUProcSignalByPidFile(pidFile_.c_str(), SIGUSR2), 0);
    EXPECT_EQ(DORVUErrGet(), ENOENT);

    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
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

}  // namespace
