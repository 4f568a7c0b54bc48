// SPDX-License-Identifier: MIT
// DORVUExec of the host stand-in with real programs and real processes: the
// arguments the program gets, its signal state, how the result reports the
// way it ended, and that nothing is left behind.
#include <algorithm>
#include <stdexcept>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/velk_platform.h"
#include "platform_test_helpers.h"
#include "support/platform_variants.h"
#include "support/host_device.h"
#include "support/sandbox_test.h"
#include "support/test_support.h"

namespace {

using testsupport::rooted;

// Codes of the stand-in for a program that ran and failed (see its last_error.h).
constexpr int kExitedWith = 0x10000;
// The low part carries the exit status or the signal number, so a test builds the expected code
// with a bitwise or: exit 3 gives 0x10003, and an end by SIGKILL (9) gives 0x20009. Both flags lie
// far above the errno values compared here, so a failed start such as ENOENT cannot look like a
// failed run.
constexpr int kEndedBySignal = 0x20000;
// Where the C library cannot report a failed exec (glibc under qemu-user) it
// shows up as a child exiting with 127.
constexpr int kExecFailedInChild = kExitedWith | 127;

// The interpreter line is added here, so body holds only the commands. The mode is set after the
// write because a script without an execute bit cannot be started.
void installScript(const std::string& path, const std::string& body)
{
    testsupport::writeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// A part counts only once its NUL is found, so bytes after the last NUL are dropped. Two NULs in a
// row give an empty string, which keeps an empty argument visible: the bytes 2, NUL, NUL, x, NUL
// become "2", "" and "x".
std::vector<std::string> splitOnNul(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

// Listing the folder may itself need a descriptor, so the number means something only when
// compared with another one taken the same way.
size_t openDescriptors()
{
    return testsupport::listDir("/proc/self/fd").size();
}

// Gives each test a program that records what it was started with. Tests that need other behaviour
// overwrite tool_ with their own script, and then nothing writes argumentsFile_.
class PlatformExec : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // Writes its argument count and arguments, each ended by a NUL.
        installScript(tool_, "printf '%s\\0' \"$#\" \"$@\" > '" + argumentsFile_ + "'\n");
    }

    // The script's redirection truncates the file at each start, so this shows the latest run
    // alone. The first element is the argument count, ahead of the arguments themselves.
    std::vector<std::string> argumentsOfLastRun() const
    {
        return splitOnNul(testsupport::readFile(argumentsFile_));
    }

    const std::string tool_ = rooted("/usr/velk/bin/argument-recorder");
    const std::string argumentsFile_ = rooted("/var/lib/velk/arguments");
};

TEST_F(PlatformExec, PassesTheFourArgumentsVerbatimWithoutAShell)
{
    const std::string marker = rooted("/var/lib/velk/shell-ran");
    // If a shell saw these, it would split at the spaces, expand the star and $HOME, or run touch
    // and so create the marker. The last row checks that an empty argument and a lone backslash
    // still arrive as arguments of their own.
    const std::vector<std::vector<std::string>> cases = {
        {"-D", "/volume1/photo/2024", "-P", "media"},
        {"-A", "/volume1/photo/my summer holiday", "-P", "media"},
        {"it's", "\"double\" 'single'", "$(touch " + marker + ")", "a; touch " + marker},
        {"`touch " + marker + "`", "* ? [a-z]", "$HOME ~ $0", "x | touch " + marker + " &"},
        {"", " ", "\\", "tab\there\nnew line"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[1]);
        ASSERT_EQ(DORVUExec(tool_.c_str(), arguments[0].c_str(), arguments[1].c_str(),
                            arguments[2].c_str(), arguments[3].c_str()),
                  0);
        // The count comes first, so an argument that was split or lost shows even where the texts
        // look alike.
        std::vector<std::string> expected = {"4"};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(argumentsOfLastRun(), expected);
    }
    EXPECT_FALSE(testsupport::pathExists(marker));
}

TEST_F(PlatformExec, RecordingIndexerOfTheFixtureLogsEachRun)
{
    testsupport::installRecordingIndexer();
    const std::string indexer = testsupport::indexerToolPath();
    ASSERT_EQ(DORVUExec(indexer.c_str(), "-D", "/volume1/photo/a b", "-P", "media"), 0);
    ASSERT_EQ(DORVUExec(indexer.c_str(), "-A", "/volume1/photo/a b", "-P", "media"), 0);
    // Each run is one line with its arguments joined by spaces, in the order of the calls. The
    // space in "a b" therefore looks like a separator here; that it stays one argument is checked
    // by the recorder script above.
    EXPECT_EQ(testsupport::indexerRuns(),
              (std::vector<std::string>{"-D /volume1/photo/a b -P media",
                                        "-A /volume1/photo/a b -P media"}));
}

TEST_F(PlatformExec, ReturnsOnlyAfterTheProgramHasEnded)
{
    const std::string done = rooted("/var/lib/velk/done");
    // The sleep opens a gap before the file is written: a call that returned early would find it
    // missing or empty on the next line.
    installScript(tool_, "sleep 0.3\nprintf finished > '" + done + "'\n");
    ASSERT_EQ(DORVUExec(tool_.c_str(), "a", "b", "c", "d"), 0);
    EXPECT_EQ(testsupport::readFile(done), "finished");
}

TEST_F(PlatformExec, LeavesNoZombieAndNoDescriptorBehind)
{
    const std::string failing = rooted("/usr/velk/bin/failing");
    installScript(failing, "exit 3\n");
    const std::string missing = rooted("/usr/velk/bin/missing");
    const size_t descriptorsBefore = openDescriptors();
    // Each round takes a different way out of the call: success, a failed run and a program that
    // cannot be started. A leak of one descriptor per round would raise the count by 100.
    for (int run = 0; run < 100; ++run) {
        EXPECT_EQ(DORVUExec(tool_.c_str(), "-D", "/volume1/x", "-P", "media"), 0);
        EXPECT_LT(DORVUExec(failing.c_str(), "-D", "/volume1/x", "-P", "media"), 0);
        EXPECT_LT(DORVUExec(missing.c_str(), "-D", "/volume1/x", "-P", "media"), 0);
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    // With WNOHANG, waitpid returns 0 while a child is still running and a pid for a zombie. Only
    // a process with no children at all gets -1 with ECHILD.
    int status = 0;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(PlatformExec, ResultAndCodeTellHowTheRunEnded)
{
    struct Case {
        const char* script;  // null: no such file
        int result;
        std::vector<int> codes;  // any of them; the first where exec failures are reported
    };
    // In the scripts $$ is the shell's own pid, so the program itself ends by the signal. An exit
    // with 127 gives 0x1007F, the same code as an exec that failed in the child, so the code alone
    // cannot tell these two apart.
    const Case cases[] = {
        {"exit 0\n", 0, {}},
        {"exit 3\n", -1, {kExitedWith | 3}},
        {"exit 127\n", -1, {kExitedWith | 127}},
        {"kill -9 $$\n", -1, {kEndedBySignal | SIGKILL}},
        {"kill -TERM $$\n", -1, {kEndedBySignal | SIGTERM}},
        {nullptr, -1, {ENOENT, kExecFailedInChild}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script != nullptr ? c.script : "missing program");
        const std::string program = rooted("/usr/velk/bin/case");
        // All cases share one path, so the script of the case before must go, or the missing
        // program would be found.
        testsupport::removeTree(program);
        if (c.script != nullptr) {
            installScript(program, c.script);
        }
        EXPECT_EQ(DORVUExec(program.c_str(), "-D", "/volume1/x", "-P", "media"), c.result);
        // A success leaves the code of an earlier failure in place, so a case that succeeds lists
        // no codes and the check is skipped.
        if (!c.codes.empty()) {
            EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), DORVUErrGet()), c.codes.end())
                << "code 0x" << std::hex << DORVUErrGet();
        }
    }
}

TEST_F(PlatformExec, ProgramsThatCannotBeExecutedFailEitherWay)
{
    const std::string notExecutable = rooted("/usr/velk/bin/not-executable");
    testsupport::writeFile(notExecutable, "#!/bin/sh\nexit 0\n");
    chmod(notExecutable.c_str(), 0644);
    const std::string noFormat = rooted("/usr/velk/bin/no-format");
    testsupport::writeFile(noFormat, "this is no program\n");
    chmod(noFormat.c_str(), 0755);
    // A file without any execute bit is refused even for root, and a directory is refused although
    // its own bits allow entry. ENOEXEC for the plain text file shows that no shell steps in to
    // run it, as the execvp family would do.
    const std::pair<std::string, int> cases[] = {
        {notExecutable, EACCES},
        {noFormat, ENOEXEC},
        {rooted("/usr/velk/bin"), EACCES},
        {rooted("/usr/velk/nowhere/velkindex"), ENOENT},
    };
    for (const auto& [program, code] : cases) {
        SCOPED_TRACE(program);
        EXPECT_LT(DORVUExec(program.c_str(), "-D", "/volume1/x", "-P", "media"), 0);
        const int reported = DORVUErrGet();
        EXPECT_TRUE(reported == code || reported == kExecFailedInChild)
            << "code 0x" << std::hex << reported;
    }
}

TEST_F(PlatformExec, RefusesANullArgument)
{
    const char* path = tool_.c_str();
    EXPECT_LT(DORVUExec(nullptr, "a", "b", "c", "d"), 0);
    EXPECT_EQ(DORVUErrGet(), EINVAL);
    // A null would end an argument list early, and the program would run with three arguments
    // instead of four. The absent arguments file below shows that it was not started.
    EXPECT_LT(DORVUExec(path, "a", "b", "c", nullptr), 0);
    EXPECT_EQ(DORVUErrGet(), EINVAL);
    EXPECT_FALSE(testsupport::pathExists(argumentsFile_));
}

// The caller's blocked and ignored signals must not reach the program: an
// indexer that cannot be stopped with SIGTERM is no good.
TEST_F(PlatformExec, ProgramStartsWithDefaultSignals)
{
    const std::string status = rooted("/var/lib/velk/signal-state");
    // The shell replaces itself with grep, which reads its own state: the
    // mask and dispositions pass through exec unchanged, and neither program
    // blocks signals on its own before the read (a shell does around forks).
    installScript(tool_, "exec grep -E '^Sig(Blk|Ign):' /proc/self/status > '" + status + "'\n");
    // A blocked mask and ignored signals both survive fork and exec, whereas a handler is reset to
    // the default by exec. That is why SIGTERM is set to be ignored here and not given a handler.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousTerm;
    sigaction(SIGTERM, &ignore, &previousTerm);

    // The result is only kept for now: a failing ASSERT leaves the function, and the mask and the
    // SIGTERM setting must be restored first or they would stay in force for later tests in this
    // process.
    const int result = DORVUExec(tool_.c_str(), "a", "b", "c", "d");

    sigaction(SIGTERM, &previousTerm, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ASSERT_EQ(result, 0);
    // The C library may leave its own internal signals (32 and up) ignored.
    const std::string state = testsupport::readFile(status);
    // The kernel lists SigBlk before SigIgn, so everything ahead of this position must be the one
    // line with an empty mask.
    const size_t ignored = state.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << state;
    EXPECT_EQ(state.substr(0, ignored), "SigBlk:\t0000000000000000\n");
    // The label with its tab is 8 characters long and the hexadecimal mask follows. Signal n is
    // bit n - 1, so an ignored SIGTERM (15) would show as 0x4000, and 0x7FFFFFFF keeps signals 1
    // to 31.
    const unsigned long long ignoredSignals = std::stoull(state.substr(ignored + 8), nullptr, 16);
    EXPECT_EQ(ignoredSignals & 0x7FFFFFFFull, 0u) << state;
}

// ---- Test modes: how DORVUExec answers, chosen by the sandbox -------------

bool noChildLeft()
{
    int status = 0;
    // Cleared so that ECHILD can only come from the call below.
    errno = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// ASSERT_EQ needs a void function and leaves only this helper, so the calling test goes on after a
// failure.
void makeFifo(const std::string& path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

class PlatformExecModes : public PlatformExec {
protected:
    // The word may end in one newline or none, and the tests use both forms. Two newlines make it
    // an unknown mode.
    void useMode(const std::string& word)
    {
        testsupport::writeFile(testsupport::hostExecModePath(), word);
    }

    // A missing program: 0 where the C library cannot report a failed exec,
    // which then happens in the started program itself.
    bool execFailuresReported()
    {
        // This drops any mode set before, so a test must call it ahead of useMode.
        testsupport::removeTree(testsupport::hostExecModePath());
        const std::string missing = rooted("/usr/velk/bin/missing");
        return DORVUExec(missing.c_str(), "a", "b", "c", "d") < 0 && DORVUErrGet() == ENOENT;
    }
};

TEST_F(PlatformExecModes, ReturnsAtOnceWhileTheProgramGoesOnRunning)
{
    // One pipe holds the program back and the other brings its report, so the test needs no
    // sleeping or polling.
    const std::string go = rooted("/var/lib/velk/go");
    const std::string done = rooted("/var/lib/velk/done");
    makeFifo(go);
    makeFifo(done);
    // Blocks until the test opens `go`, then reports its pid and arguments.
    installScript(tool_,
                  "read line < '" + go + "'\nprintf '%s %s\\n' \"$$\" \"$*\" > '" + done + "'\n");
    useMode("returns-at-once\n");

    // The program cannot end before the test lets it: a call that waited
    // would never return.
    ASSERT_EQ(DORVUExec(tool_.c_str(), "-D", "/volume1/x", "-P", "media"), 0);
    // Checked while the program is still held at the pipe, so it is known to be alive at this
    // moment and yet not a child of the test.
    EXPECT_TRUE(noChildLeft()) << "the middle process is reaped, the program is no child";

    testsupport::writeFile(go, "go\n");  // opens the pipe: waits for the program's read
    // The read waits until the program opens the pipe and ends when it closes it, so the report is
    // complete.
    const std::string report = testsupport::readFile(done);
    const size_t space = report.find(' ');
    ASSERT_NE(space, std::string::npos) << report;
    EXPECT_EQ(report.substr(space + 1), "-D /volume1/x -P media\n");
    const pid_t program = std::stoi(report.substr(0, space));
    int status = 0;
    errno = 0;
    EXPECT_EQ(waitpid(program, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the program is not the caller's to reap";
}

TEST_F(PlatformExecModes, ReturnsAtOnceFailsForAProgramThatCannotBeStarted)
{
    const bool reported = execFailuresReported();
    useMode("returns-at-once");
    const std::string missing = rooted("/usr/velk/bin/missing");
    // Where the C library reports a failed exec, the call can still answer with the failure
    // although it does not wait. Elsewhere the start itself succeeds, the failure happens later in
    // the detached process, and the result is 0.
    if (reported) {
        EXPECT_EQ(DORVUExec(missing.c_str(), "-D", "/volume1/x", "-P", "media"), -1);
        EXPECT_EQ(DORVUErrGet(), ENOENT);
    } else {
        EXPECT_EQ(DORVUExec(missing.c_str(), "-D", "/volume1/x", "-P", "media"), 0);
    }
    EXPECT_TRUE(noChildLeft());
}

TEST_F(PlatformExecModes, ReturnsThePidOfTheProgramThatRan)
{
    const std::string pidFile = rooted("/var/lib/velk/pid");
    installScript(tool_, "printf '%s' \"$$\" > '" + pidFile + "'\n");
    const std::string failing = rooted("/usr/velk/bin/failing");
    installScript(failing, "exit 3\n");
    useMode("returns-pid\n");

    std::vector<int> pids;
    for (int run = 0; run < 3; ++run) {
        // The script prints its own pid without a newline, so the file must match the result digit
        // for digit.
        const int result = DORVUExec(tool_.c_str(), "-A", "/volume1/x", "-P", "media");
        EXPECT_GT(result, 0);
        EXPECT_EQ(std::to_string(result), testsupport::readFile(pidFile));
        pids.push_back(result);
    }
    EXPECT_NE(pids[0], pids[1]) << "each run is a process of its own";
    // A failed run gives -1 in this mode too, never the pid of the program that failed.
    EXPECT_EQ(DORVUExec(failing.c_str(), "-A", "/volume1/x", "-P", "media"), -1);
    EXPECT_EQ(DORVUErrGet(), kExitedWith | 3);
    EXPECT_TRUE(noChildLeft());
}

TEST_F(PlatformExecModes, HoldsForAnotherProcessOfTheSandbox)
{
    // Such as the velk-indexfolder command: the mode is read at every call.
    const std::string pidFile = rooted("/var/lib/velk/pid");
    installScript(tool_, "printf '%s' \"$$\" > '" + pidFile + "'\n");
    useMode("returns-pid");
    // The checks are returned as a bool because a failed EXPECT in a forked child would be
    // recorded only in the child's memory; the exit status carries the answer to the parent.
    const pid_t child = platformtest::forkChild([&] {
        const int result = DORVUExec(tool_.c_str(), "-A", "/volume1/x", "-P", "media");
        return result > 0 && std::to_string(result) == testsupport::readFile(pidFile);
    });
    EXPECT_TRUE(platformtest::childSucceeded(child));
}

TEST_F(PlatformExecModes, WaitsAsAlwaysAndRefusesAnUnknownMode)
{
    const std::string failing = rooted("/usr/velk/bin/failing");
    installScript(failing, "exit 3\n");
    useMode("waits\n");
    EXPECT_EQ(DORVUExec(tool_.c_str(), "a", "b", "c", "d"), 0);
    EXPECT_EQ(argumentsOfLastRun(), (std::vector<std::string>{"4", "a", "b", "c", "d"}));
    EXPECT_EQ(DORVUExec(failing.c_str(), "a", "b", "c", "d"), -1);
    EXPECT_EQ(DORVUErrGet(), kExitedWith | 3);

    // The successful run above left this file, which would defeat the check that nothing is
    // started.
    testsupport::removeTree(argumentsFile_);
    // The word must match exactly: an empty file, a longer word, another case and a second newline
    // are each refused before any program runs.
    for (const char* word : {"", "returns-pids", "Waits", "waits\n\n"}) {
        SCOPED_TRACE(word);
        useMode(word);
        EXPECT_EQ(DORVUExec(tool_.c_str(), "a", "b", "c", "d"), -1);
        EXPECT_EQ(DORVUErrGet(), EINVAL);
        EXPECT_FALSE(testsupport::pathExists(argumentsFile_)) << "nothing is started";
    }
}

TEST_F(PlatformExecModes, TheTableSetsTheStandInsRows)
{
    const std::vector<std::string> rows = [] {
        std::vector<std::string> names;
        for (const auto& row : testsupport::hostPlatformVariants()) {
            names.push_back(row.name);
        }
        return names;
    }();
    EXPECT_EQ(rows, (std::vector<std::string>{"waits, 0 on success, ENOENT",
                                              "returns at once, ENOENT", "returns a pid, ENOENT"}));
    // The third pair looks its row up by an identifier-like form of the name, so platformVariant
    // has to accept that as well as the name in the table.
    const std::pair<const char*, const char*> written[] = {
        {"waits, 0 on success, ENOENT", "waits\n"},
        {"returns at once, ENOENT", "returns-at-once\n"},
        {"ReturnsAPid_ENOENT", "returns-pid\n"},
    };
    for (const auto& [name, word] : written) {
        testsupport::useHostPlatform(testsupport::platformVariant(name));
        EXPECT_EQ(testsupport::readFile(testsupport::hostExecModePath()), word) << name;
    }
    EXPECT_THROW(testsupport::useHostPlatform(testsupport::platformVariant("always -1, ENOENT")),
                 std::invalid_argument);
    EXPECT_THROW(
        testsupport::useHostPlatform(testsupport::platformVariant("returns a pid, no code")),
        std::invalid_argument);
    EXPECT_THROW(testsupport::platformVariant("sometimes 0"), std::out_of_range);
}

}  // namespace
