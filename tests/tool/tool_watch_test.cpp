// SPDX-License-Identifier: MIT
// Work you can watch: the progress line of apply and recover on a terminal
// (and nothing of it into a file or with --quiet), and status, which tells
// the running worker, its run under way and the steps queued behind it, and
// what is owed with no worker, from a look that takes no lock; a queue that
// cannot be read is never "nothing owed".
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "file_opens.h"
#include "support/lock_holder.h"
#include "support/test_support.h"
#include "terminal_process.h"
#include "tool_device.h"

namespace tooltest {
namespace {

using testsupport::indexerRuns;
using testsupport::rooted;

std::string owedQueuePath()
{
    return testsupport::confPath() + ".owed";
}

std::string applyLockPath()
{
    return testsupport::confPath() + ".apply.lock";
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The recording indexer, whose first "-A" run of `sharePath` also writes
// the pid of the process that started it (the worker) to `started` and
// then blocks until the test writes a line to `release`.
void installIndexerBlockingAt(const std::string& sharePath, const TestFifo& started,
                              const TestFifo& release)
{
    const std::string flag = rooted("/var/lib/velk/blocked-once");
    testsupport::writeFile(testsupport::indexerToolPath(),
                           "#!/bin/sh\n"
                           "printf '%s\\n' \"$*\" >> " +
                               shellQuoted(testsupport::indexerLogPath()) +
                               "\n"
                               "if [ \"$1\" = -A ] && [ \"$2\" = " +
                               shellQuoted(diskPath(sharePath)) + " ] && mkdir " +
                               shellQuoted(flag) +
                               " 2>/dev/null; then\n"
                               "  printf '%s\\n' \"$PPID\" > " +
                               shellQuoted(started.path()) + "\n  read line < " +
                               shellQuoted(release.path()) + "\nfi\n");
    chmod(testsupport::indexerToolPath().c_str(), 0755);
}

// The tool run with `arguments` (an apply) as the worker, on a thread of
// the test, its first "-A" run of `sharePath` blocked until letGo().
class BlockedWorker {
public:
    BlockedWorker(const Args& arguments, const std::string& sharePath)
    {
        installIndexerBlockingAt(sharePath, started_, release_);
        tool_ = std::async(std::launch::async, [arguments] { return runTool(arguments); });
    }
    // A test that failed half way still lets the run go, so the tool ends.
    ~BlockedWorker()
    {
        if (tool_.valid()) {
            letGo();
        }
    }
    BlockedWorker(const BlockedWorker&) = delete;
    BlockedWorker& operator=(const BlockedWorker&) = delete;

    // The worker's pid, once its run has come.
    std::optional<std::string> workerPid() { return started_.readLine(kStuckSeconds); }
    // Lets the run go and waits for the tool to end.
    ToolResult letGo()
    {
        release_.writeLine();
        return tool_.get();
    }

private:
    TestFifo started_{"started"};
    TestFifo release_{"release"};
    std::future<ToolResult> tool_;
};

std::string run(const std::string& option, const std::string& sharePath)
{
    return option + " " + diskPath(sharePath) + " -P media";
}

class ToolWatchTest : public ToolDeviceTest {
protected:
    void SetUp() override
    {
        ToolDeviceTest::SetUp();
        for (const char* folder : {"/docs/a", "/docs/b", "/docs/c"}) {
            testsupport::makeDirs(diskPath(folder));
        }
    }

    static std::string listFile(const std::string& name, const std::vector<std::string>& paths)
    {
        std::vector<Json::Value> entries;
        for (const std::string& path : paths) {
            entries.push_back(entry(path, true, false, false));
        }
        return inputFile(name, styled(list(entries)));
    }

    // Stored: nothing. The apply of /docs/a and /docs/b is killed by the
    // indexer at its second run (the "-A" of /docs/a), so the bit step is
    // done and both pairs stay owed, the "-A" of /docs/a recorded as started.
    void interruptAnApply()
    {
        installIndexerThatKillsItsCallerAtRun(2);
        const std::string file = listFile("two.json", {"/docs/a", "/docs/b"});
        const ToolResult killed = runTool({"apply", file});
        ASSERT_EQ(killed.signal, SIGKILL) << describe({"apply", file}, killed);
        testsupport::installRecordingIndexer();
    }

    static Json::Value statusJson(int expectedStatus)
    {
        const ToolResult result = runTool({"status", "--json"});
        EXPECT_EQ(result.exitStatus, expectedStatus) << describe({"status", "--json"}, result);
        EXPECT_TRUE(isStrictJson(result.out)) << result.out;
        EXPECT_EQ(result.err, "") << result.err;
        return parseJson(result.out);
    }

    std::string outputFile() const { return inputFolder() + "/stdout"; }
};

// ---- The progress line -------------------------------------------------

// Each step's line as the terminal shows it, in the order drawn.
std::vector<std::string> progressLines(const std::string& shown)
{
    std::vector<std::string> lines;
    const std::regex drawn("\r(step [0-9]+ of [0-9]+: [^\r\x1b]*), [0-9]+ s\x1b\\[K");
    for (auto match = std::sregex_iterator(shown.begin(), shown.end(), drawn);
         match != std::sregex_iterator(); ++match) {
        const std::string line = (*match)[1];
        if (lines.empty() || lines.back() != line) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The share bits, then the pairs of /docs/a and /docs/b, each run drawn as
// it starts.
std::vector<std::string> bitsThenAThenB()
{
    return {
        "step 1 of 3: share index folder bits", "step 2 of 3: /docs/a (added)",
        "step 2 of 3: /docs/a (added), -D",     "step 2 of 3: /docs/a (added), -A",
        "step 3 of 3: /docs/b (added)",         "step 3 of 3: /docs/b (added), -D",
        "step 3 of 3: /docs/b (added), -A",
    };
}

TEST_F(ToolWatchTest, ApplyOnATerminalShowsEachStepAndRunAsItStarts)
{
    const std::string file = listFile("two.json", {"/docs/a", "/docs/b"});
    TerminalProcess apply({"apply", file}, OnTerminal::StandardError, outputFile());
    EXPECT_EQ(apply.finish(), 0) << apply.shown();
    const std::string shown = apply.shown();
    EXPECT_EQ(progressLines(shown), bitsThenAThenB()) << shown;
    // The line is cleared before the command ends: the terminal is left at
    // the start of an empty line.
    const size_t lastDrawn = shown.rfind("\x1b[K");
    ASSERT_NE(lastDrawn, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
    EXPECT_EQ(indexerRuns(),
              (std::vector<std::string>{run("-D", "/docs/a"), run("-A", "/docs/a"),
                                        run("-D", "/docs/b"), run("-A", "/docs/b")}));
    // The report went to standard output as ever, nothing of the line in it.
    const std::string report = testsupport::readFile(outputFile());
    EXPECT_NE(report.find("/docs/a"), std::string::npos) << report;
    EXPECT_EQ(report.find("step 1 of"), std::string::npos) << report;
}

// Steps handed over while the worker runs join the steps it has in view:
// its line counts them and shows them as they start.
TEST_F(ToolWatchTest, StepsHandedOverShowOnTheWorkersLine)
{
    TestFifo started("started");
    TestFifo release("release");
    installIndexerBlockingAt("/docs/a", started, release);
    const std::string first = listFile("first.json", {"/docs/a", "/docs/b"});
    TerminalProcess worker({"apply", first}, OnTerminal::StandardError, outputFile());
    ASSERT_TRUE(started.readLine(kStuckSeconds).has_value()) << "the blocked run never came";
    const std::string second = listFile("second.json", {"/docs/a", "/docs/b", "/docs/c"});
    const ToolResult handed = runTool({"apply", second});
    EXPECT_EQ(handed.exitStatus, 0) << describe({"apply", second}, handed);
    release.writeLine();
    EXPECT_EQ(worker.finish(), 0) << worker.shown();
    const std::vector<std::string> lines = progressLines(worker.shown());
    ASSERT_GE(lines.size(), 2u) << worker.shown();
    EXPECT_EQ(lines.front(), "step 1 of 3: share index folder bits") << worker.shown();
    // The second apply's bit step and its pair of /docs/c: five in all.
    EXPECT_EQ(lines.back(), "step 5 of 5: /docs/c (added), -A") << worker.shown();
}

TEST_F(ToolWatchTest, TheLineIsClearedBeforeAnyOtherOutputOnTheTerminal)
{
    // Report and progress line on one terminal: the report starts on a
    // cleared line, never after the text of a step.
    const std::string file = listFile("one.json", {"/docs/a"});
    TerminalProcess apply({"apply", file}, OnTerminal::Both);
    EXPECT_EQ(apply.finish(), 0) << apply.shown();
    const std::string shown = apply.shown();
    const size_t report = shown.find("Added");
    ASSERT_NE(report, std::string::npos) << shown;
    const std::string before = shown.substr(0, report);
    EXPECT_EQ(before.substr(before.size() - 4), "\r\x1b[K") << shown;
    EXPECT_EQ(shown.find("step ", report), std::string::npos) << shown;
}

TEST_F(ToolWatchTest, IntoAFileOrWithQuietNothingOfTheLineIsPrinted)
{
    const std::string file = listFile("two.json", {"/docs/a", "/docs/b"});
    const ToolResult intoAFile = runTool({"apply", file});
    EXPECT_EQ(intoAFile.exitStatus, 0) << describe({"apply", file}, intoAFile);
    EXPECT_EQ(intoAFile.err, "");
    EXPECT_EQ(indexerRuns().size(), 4u);

    const std::string again = listFile("three.json", {"/docs/a", "/docs/b", "/docs/c"});
    TerminalProcess quiet({"apply", again, "--quiet"}, OnTerminal::Both);
    EXPECT_EQ(quiet.finish(), 0) << quiet.shown();
    EXPECT_EQ(quiet.shown(), "");
    EXPECT_EQ(indexerRuns().size(), 6u) << "the quiet apply ran no pair of its own";
}

TEST_F(ToolWatchTest, RecoverOnATerminalShowsTheOwedStepsAsTheyStart)
{
    interruptAnApply();
    ASSERT_FALSE(HasFatalFailure());
    TerminalProcess recover({"recover"}, OnTerminal::StandardError, outputFile());
    EXPECT_EQ(recover.finish(), 0) << recover.shown();
    const std::vector<std::string> lines = progressLines(recover.shown());
    // The recovery brings the share bits in step with the stored list too.
    EXPECT_EQ(lines, bitsThenAThenB()) << recover.shown();

    TerminalProcess quiet({"recover", "--quiet"}, OnTerminal::Both);
    EXPECT_EQ(quiet.finish(), 0);
    EXPECT_EQ(quiet.shown(), "");
}

// ---- status ------------------------------------------------------------

TEST_F(ToolWatchTest, WithNothingOwedStatusSaysSoAndChangesNothing)
{
    const ToolResult text = runUnchanged({"status"});
    EXPECT_EQ(text.exitStatus, 0) << describe({"status"}, text);
    EXPECT_EQ(text.out, "No worker runs.\nNothing is owed.\n");
    EXPECT_EQ(text.err, "");

    const Json::Value json = statusJson(0);
    EXPECT_EQ(json["state"], "idle") << json;
    EXPECT_TRUE(json["worker"].isNull()) << json;
    EXPECT_EQ(json["queue"]["state"], "none") << json;
    EXPECT_EQ(json["steps"], Json::Value(Json::arrayValue)) << json;

    const ToolResult quiet = runUnchanged({"status", "--quiet"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST_F(ToolWatchTest, OwedWorkWithNoWorkerIsListedWithWhoQueuedItAndTheStrayRun)
{
    interruptAnApply();
    ASSERT_FALSE(HasFatalFailure());
    const std::string queueBefore = testsupport::readFile(owedQueuePath());

    const Json::Value json = statusJson(1);
    EXPECT_EQ(json["state"], "owed") << json;
    EXPECT_TRUE(json["worker"].isNull()) << json;
    ASSERT_EQ(json["steps"].size(), 2u) << json;
    const Json::Value& a = json["steps"][0];
    const Json::Value& b = json["steps"][1];
    EXPECT_EQ(a["kind"], "added") << json;
    EXPECT_EQ(a["path"], "/docs/a") << json;
    EXPECT_EQ(b["path"], "/docs/b") << json;
    // Both queued by the killed apply, which also started the stray run.
    ASSERT_TRUE(a["queuedBy"].isInt()) << json;
    EXPECT_EQ(b["queuedBy"], a["queuedBy"]) << json;
    EXPECT_FALSE(a["underWay"].asBool()) << json;
    ASSERT_TRUE(json["strayRun"].isObject()) << json;
    EXPECT_EQ(json["strayRun"]["path"], "/docs/a") << json;
    EXPECT_EQ(json["strayRun"]["option"], "-A") << json;
    EXPECT_EQ(json["strayRun"]["pid"], a["queuedBy"]) << json;

    const ToolResult text = runUnchanged({"status"});
    EXPECT_EQ(text.exitStatus, 1) << describe({"status"}, text);
    const std::string queuedBy = "queued by pid " + a["queuedBy"].asString();
    EXPECT_NE(text.out.find("Owed, with no worker to carry it out (2):\n"
                            "  /docs/a (added), " +
                            queuedBy + "\n  /docs/b (added), " + queuedBy + "\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("may still be going: /docs/a (added), run -A for "), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("'velk-indexfolder recover' carries out what is owed."),
              std::string::npos)
        << text.out;
    EXPECT_EQ(testsupport::readFile(owedQueuePath()), queueBefore) << "status changed the queue";

    EXPECT_EQ(runTool({"recover", "--quiet"}).exitStatus, 0);
    EXPECT_EQ(statusJson(0)["state"], "idle");
}

// status only looks: it opens neither lock file, so it never delays a
// store or the worker, and a store under way does not hold it up either.
TEST_F(ToolWatchTest, StatusOpensNoLockFile)
{
    interruptAnApply();
    ASSERT_FALSE(HasFatalFailure());
    testsupport::LockHolder store(testsupport::confLockPath());
    FileOpens confLock(testsupport::confLockPath());
    FileOpens role(applyLockPath());
    for (const Args& args : {Args{"status"}, Args{"status", "--json"}}) {
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitStatus, 1) << describe(args, result);
    }
    EXPECT_EQ(confLock.take(), 0);
    EXPECT_EQ(role.take(), 0);
}

// Whatever stands at the queue's place but a queue: what is owed cannot be
// told, and status says so, never "nothing is owed", and leaves it there.
TEST_F(ToolWatchTest, AQueueThatCannotBeReadIsNeverNothingOwed)
{
    const struct {
        const char* name;
        void (*plant)();
        const char* state;
        const char* problem;  // in the text
    } cases[] = {
        {"garbage", [] { testsupport::writeFile(owedQueuePath(), "\x01garbage\n{{{\n"); },
         "notARecord", "does not read as a queue"},
        {"a header of another kind",
         [] { testsupport::writeFile(owedQueuePath(), "{\"owedWork\":7,\"steps\":1}\n"); },
         "notARecord", "does not read as a queue"},
        {"a directory", [] { testsupport::makeDirs(owedQueuePath()); }, "notARecord",
         "not a regular file"},
    };
    for (const auto& planted : cases) {
        SCOPED_TRACE(planted.name);
        testsupport::removeTree(owedQueuePath());
        planted.plant();
        const Json::Value json = statusJson(1);
        EXPECT_EQ(json["state"], "cannotTell") << json;
        EXPECT_EQ(json["queue"]["state"], planted.state) << json;
        EXPECT_EQ(json["queue"]["problem"], planted.problem) << json;
        const ToolResult text = runUnchanged({"status"});
        EXPECT_EQ(text.exitStatus, 1) << describe({"status"}, text);
        EXPECT_NE(text.out.find("Owed: cannot be told: " + owedQueuePath()), std::string::npos)
            << text.out;
        EXPECT_EQ(text.out.find("Nothing is owed"), std::string::npos) << text.out;
        EXPECT_TRUE(testsupport::pathExists(owedQueuePath())) << "status moved the queue";
    }
}

TEST_F(ToolWatchTest, AQueueThatMayNotBeReadCannotBeTold)
{
    if (!canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root to run the command as another user";
    }
    interruptAnApply();
    ASSERT_FALSE(HasFatalFailure());
    chmod(owedQueuePath().c_str(), 0600);
    ToolRun asNobody;
    asNobody.asOtherUser = true;
    const ToolResult result = runTool({"status", "--json"}, asNobody);
    EXPECT_EQ(result.exitStatus, 1) << describe({"status", "--json"}, result);
    const Json::Value json = parseJson(result.out);
    EXPECT_EQ(json["state"], "cannotTell") << json;
    EXPECT_EQ(json["queue"]["state"], "unreadable") << json;
    EXPECT_EQ(json["queue"]["problem"], "Permission denied") << json;
}

// Any process that holds the worker role is a live worker (the role is
// freed by the kernel when its holder dies): status names it and exits 4,
// and tells what it cannot tell beside it.
TEST_F(ToolWatchTest, AHeldRoleIsARunningWorkerNamedByItsPid)
{
    testsupport::LockHolder role(applyLockPath());
    const Json::Value json = statusJson(4);
    EXPECT_EQ(json["state"], "working") << json;
    ASSERT_TRUE(json["worker"].isObject()) << json;
    EXPECT_EQ(json["worker"]["pid"], Json::Int64{role.pid()}) << json;
    EXPECT_TRUE(json["worker"]["since"].isNull()) << "no queue names it: " << json;
    const ToolResult text = runUnchanged({"status"});
    EXPECT_EQ(text.exitStatus, 4);
    EXPECT_EQ(text.out, "Worker: pid " + std::to_string(role.pid()) + ".\nQueued: nothing more.\n");

    testsupport::writeFile(owedQueuePath(), "not a queue\n");
    EXPECT_EQ(statusJson(1)["state"], "cannotTell");
}

// A long run: the worker's run blocks on a FIFO the test holds. status
// names the worker's pid, the folder of its run and the steps queued
// behind it, with whose they are; a second apply, handed over meanwhile,
// shows as the one that queued its step.
TEST_F(ToolWatchTest, DuringALongRunStatusNamesTheWorkerItsRunAndTheStepsBehindIt)
{
    const std::string first = listFile("first.json", {"/docs/a", "/docs/b"});
    BlockedWorker blocked({"apply", first}, "/docs/a");
    const std::optional<std::string> workerPid = blocked.workerPid();
    ASSERT_TRUE(workerPid.has_value()) << "the blocked run never came";

    const std::string second = listFile("second.json", {"/docs/a", "/docs/b", "/docs/c"});
    const ToolResult handed = runTool({"apply", second});
    EXPECT_EQ(handed.exitStatus, 0) << describe({"apply", second}, handed);
    EXPECT_NE(handed.out.find("Steps handed to the running apply (pid " + *workerPid + ")"),
              std::string::npos)
        << handed.out;

    const Json::Value json = statusJson(4);
    EXPECT_EQ(json["state"], "working") << json;
    EXPECT_EQ(json["worker"]["pid"].asString(), *workerPid) << json;
    EXPECT_TRUE(json["worker"]["since"].isInt64()) << json;
    ASSERT_TRUE(json["run"].isObject()) << json;
    EXPECT_EQ(json["run"]["path"], "/docs/a") << json;
    EXPECT_EQ(json["run"]["option"], "-A") << json;
    EXPECT_EQ(json["run"]["kind"], "added") << json;
    EXPECT_EQ(json["run"]["pid"].asString(), *workerPid) << json;
    // The second apply's bit step is queued ahead of the added folders, as
    // the queue's order has it; its pair of /docs/c behind them.
    std::vector<std::string> steps;
    for (const Json::Value& step : json["steps"]) {
        steps.push_back(step["kind"].asString() + " " + step["path"].asString());
        const bool own = step["path"] == "/docs/a" || step["path"] == "/docs/b";
        ASSERT_TRUE(step["queuedBy"].isInt()) << json;
        EXPECT_EQ(step["queuedBy"].asString() == *workerPid, own) << step;
        EXPECT_EQ(step["underWay"].asBool(), step["path"] == "/docs/a") << step;
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"bits ", "added /docs/a", "added /docs/b",
                                               "added /docs/c"}))
        << json;

    const ToolResult text = runTool({"status"});
    EXPECT_EQ(text.exitStatus, 4);
    EXPECT_EQ(text.out.rfind("Worker: pid " + *workerPid + ", since ", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("Under way: /docs/a (added), run -A for "), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  /docs/b (added), queued by pid " + *workerPid + " (the worker)\n"),
              std::string::npos)
        << text.out;

    const ToolResult done = blocked.letGo();
    EXPECT_EQ(done.exitStatus, 0) << describe({"apply", first}, done);
    EXPECT_EQ(statusJson(0)["state"], "idle");
    EXPECT_EQ(indexerRuns(),
              (std::vector<std::string>{run("-D", "/docs/a"), run("-A", "/docs/a"),
                                        run("-D", "/docs/b"), run("-A", "/docs/b"),
                                        run("-D", "/docs/c"), run("-A", "/docs/c")}));
}

TEST_F(ToolWatchTest, WatchRedrawsUntilTheWorkIsDone)
{
    const std::string first = listFile("first.json", {"/docs/a", "/docs/b"});
    BlockedWorker blocked({"apply", first}, "/docs/a");
    const std::optional<std::string> workerPid = blocked.workerPid();
    ASSERT_TRUE(workerPid.has_value()) << "the blocked run never came";

    TerminalProcess watch({"status", "--watch"}, OnTerminal::Both);
    ASSERT_TRUE(watch.readUntil("Under way: /docs/a (added), run -A for ")) << watch.shown();
    EXPECT_NE(watch.shown().find("Worker: pid " + *workerPid), std::string::npos) << watch.shown();
    EXPECT_EQ(blocked.letGo().exitStatus, 0);
    EXPECT_EQ(watch.finish(), 0) << watch.shown();
    // The last screen drawn: the work is done.
    const std::string shown = watch.shown();
    const size_t lastScreen = shown.rfind("\x1b[H\x1b[J");
    ASSERT_NE(lastScreen, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(lastScreen + 6), "No worker runs.\r\nNothing is owed.\r\n") << shown;
}

TEST_F(ToolWatchTest, WatchWithoutATerminalIsRefused)
{
    const ToolResult result = runUnchanged({"status", "--watch"});
    EXPECT_EQ(result.exitStatus, 2) << describe({"status", "--watch"}, result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, errorLine("--watch redraws a terminal, and standard output is not one; "
                                    "run status without --watch to print the status once"));
}

}  // namespace
}  // namespace tooltest
