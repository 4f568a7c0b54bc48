// SPDX-License-Identifier: MIT
// recover: an apply interrupted by SIGKILL in the middle of its indexer runs
// is finished by recover (every folder then has had a whole "-D" then "-A"
// pair after the kill), after which check is clean; with nothing owed,
// recover says so; when it cannot finish, it says why and exits with 1.
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/waiting_process.h"
#include "tool_device.h"

namespace tooltest {
namespace {

using testsupport::indexerRuns;

std::vector<std::string> pairOf(const std::string& sharePath)
{
    return {"-D " + diskPath(sharePath) + " -P media", "-A " + diskPath(sharePath) + " -P media"};
}

class ToolRecoverTest : public ToolDeviceTest {
protected:
    // Stored: reports. New: live and trip, reports gone. The indexer kills
    // the apply at its second run: after the "-A" of the deleted folder,
    // before any added folder ran.
    void interruptAnApply()
    {
        storeList(list({entry("/docs/reports", true, false, false)}));
        setShareStatus("docs", 0x21);
        installIndexerThatKillsItsCallerAtRun(2);
        const std::string file =
            inputFile("new.json", styled(list({entry("/music/live", false, true, false),
                                               entry("/photo/2024/trip", true, false, false)})));
        const ToolResult killed = runTool({"apply", file});
        ASSERT_EQ(killed.signal, SIGKILL) << describe({"apply", file}, killed);
        ASSERT_EQ(indexerRuns(), pairOf("/docs/reports"));
    }
};

TEST_F(ToolRecoverTest, AnInterruptedApplyIsFinishedByRecoverAndCheckIsCleanAfter)
{
    interruptAnApply();
    const ToolResult owed = runUnchanged({"check"});
    EXPECT_EQ(owed.exitStatus, 1) << describe({"check"}, owed);
    EXPECT_NE(owed.out.find("  an interrupted apply still owes work, recorded in "),
              std::string::npos)
        << owed.out;

    const ToolResult recovered = runTool({"recover"});
    EXPECT_EQ(recovered.exitStatus, 0) << describe({"recover"}, recovered);
    EXPECT_EQ(recovered.err, "");
    // Killed in the "-A" run of the deleted folder, before its share bits
    // step: docs has no entry left.
    EXPECT_EQ(recovered.out,
              "Recovered:\n"
              "  ran the owed indexer runs of /docs/reports\n"
              "  ran the owed indexer runs of /music/live\n"
              "  ran the owed indexer runs of /photo/2024/trip\n"
              "  cleared the index folder bit of docs\n");

    // After the kill: the whole pair of every folder of the apply, in the
    // order deleted, added.
    std::vector<std::string> afterKill = indexerRuns();
    afterKill.erase(afterKill.begin(), afterKill.begin() + 2);
    std::vector<std::string> expected = pairOf("/docs/reports");
    for (const char* added : {"/music/live", "/photo/2024/trip"}) {
        const std::vector<std::string> pair = pairOf(added);
        expected.insert(expected.end(), pair.begin(), pair.end());
    }
    EXPECT_EQ(afterKill, expected);
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x01u);
    EXPECT_EQ(storedList(), list({entry("/music/live", false, true, false),
                                  entry("/photo/2024/trip", true, false, false)}));

    const ToolResult clean = runUnchanged({"check"});
    EXPECT_EQ(clean.exitStatus, 0) << describe({"check"}, clean);
    EXPECT_EQ(clean.out.substr(clean.out.find('\n') + 1), "All is well.\n");

    const ToolResult nothing = runUnchanged({"recover"});
    EXPECT_EQ(nothing.exitStatus, 0) << describe({"recover"}, nothing);
    EXPECT_EQ(nothing.out, "Nothing was owed; the share bits are in step.\n");
}

TEST_F(ToolRecoverTest, RecoverBringsTheShareBitsInStepWithTheStoredList)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    const ToolResult result = runTool({"recover"});
    EXPECT_EQ(result.exitStatus, 0) << describe({"recover"}, result);
    EXPECT_EQ(result.out, "Recovered:\n  set the index folder bit of docs\n");
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x21u);
    EXPECT_TRUE(indexerRuns().empty());
}

TEST_F(ToolRecoverTest, QuietRecoverPrintsNothingAndTellsByItsStatus)
{
    interruptAnApply();
    const ToolResult result = runTool({"recover", "--quiet"});
    EXPECT_EQ(result.exitStatus, 0) << describe({"recover", "--quiet"}, result);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(runUnchanged({"check", "--quiet"}).exitStatus, 0);
}

TEST_F(ToolRecoverTest, RecoverThatCannotFinishSaysWhyAndKeepsTheWorkOwed)
{
    interruptAnApply();
    unlink(testsupport::shareDBPath().c_str());
    const ToolResult failed = runTool({"recover"});
    EXPECT_EQ(failed.exitStatus, 1) << describe({"recover"}, failed);
    EXPECT_EQ(failed.out, "");
    // The library's own messages come first, then the command's, each
    // naming the file the work stays owed in or could not follow.
    EXPECT_NE(failed.err.find("velk-indexfolder: indexutils:"), std::string::npos) << failed.err;
    const std::string last =
        errorLine("the indexer runs of /docs/reports, /music/live, /photo/2024/trip stay owed in " +
                  testsupport::confDir() + "/index_folder.conf.owed (the messages above say why)") +
        errorLine("the share index folder bits could not all be brought in step with " +
                  testsupport::confPath() + " (the messages above say why); they stay owed");
    ASSERT_GE(failed.err.size(), last.size()) << failed.err;
    EXPECT_EQ(failed.err.substr(failed.err.size() - last.size()), last);

    // With the share database back, the owed work is finished.
    testsupport::writeShareDB({{"photo", volumePath() + "/photo", 0},
                               {"music", volumePath() + "/music", 0},
                               {"video", volumePath() + "/video", 0},
                               {"homes", volumePath() + "/homes", 0},
                               {"docs", volumePath() + "/docs", 0x21}});
    EXPECT_EQ(runTool({"recover", "--quiet"}).exitStatus, 0);
    EXPECT_EQ(runUnchanged({"check", "--quiet"}).exitStatus, 0);
}

std::string owedQueuePath()
{
    return testsupport::confDir() + "/index_folder.conf.owed";
}

// A queue of owed work: the pair of /docs/reports (added), its "-A" started
// by `pid` when it is not 0.
std::string queueOwingReports(pid_t pid)
{
    std::string text = "{\"owedWork\":1,\"steps\":1}\n[\"added\",\"/docs/reports\",0]\n";
    if (pid != 0) {
        text += "[\"run\",0,\"-A\"," + std::to_string(pid) + ",1767000000]\n";
    }
    return text;
}

// Over a stored list that does not read whole, the owed runs go ahead and
// not a bit changes: a part of a list would clear the bits of shares it
// still holds. Said on standard error, naming the file, with --quiet too.
// A folder whose runs are given up by the recovery (its failed tries had
// gone on long enough) is owed no more, but never a quiet success: recover
// says so on standard error and exits 4.
TEST_F(ToolRecoverTest, AFolderGivenUpIsToldAndExitsFour)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    // A count an earlier release wrote, with no time of its first failure:
    // the next failed try gives it up.
    testsupport::writeFile(owedQueuePath(),
                           "{\"owedWork\":1,\"steps\":1}\n[\"added\",\"/docs/reports\",5]\n");
    testsupport::writeFile(testsupport::indexerToolPath(),
                           "#!/bin/sh\ncase \"$1\" in -A) exit 1;; esac\n");
    chmod(testsupport::indexerToolPath().c_str(), 0755);

    const ToolResult result = runTool({"recover"});

    EXPECT_EQ(result.exitStatus, 4) << describe({"recover"}, result);
    EXPECT_NE(result.err.find("the indexer runs of /docs/reports were given up"), std::string::npos)
        << result.err;
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

TEST_F(ToolRecoverTest, OverADamagedStoredListNoBitChangesAndRecoverSaysSo)
{
    testsupport::writeFile(testsupport::confPath(), "[\n  {\"path\": \"/docs/reports\", ");
    testsupport::writeFile(owedQueuePath(), queueOwingReports(0));
    setShareStatus("docs", 0x01);
    const std::string said = errorLine(
        "the stored list " + testsupport::confPath() +
        " is damaged: no share's index folder bit was changed, and the bits stay owed until it "
        "reads whole ('velk-indexfolder stored' shows it)");
    for (const Args& args : {Args{"recover"}, Args{"recover", "--quiet"}}) {
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitStatus, 1) << describe(args, result);
        ASSERT_GE(result.err.size(), said.size()) << describe(args, result);
        EXPECT_EQ(result.err.substr(result.err.size() - said.size()), said);
        EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x01u);
    }
    // The owed pair ran once, in the first recovery, and is no longer owed.
    EXPECT_EQ(indexerRuns(), pairOf("/docs/reports"));
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
    EXPECT_EQ(runTool({"recover"}).out, "");
}

// A running apply holds the worker role and carries out what is queued:
// recover leaves that to it, returns 0 at once, says so, and never that it
// waited or did anything.
TEST_F(ToolRecoverTest, RecoverLeavesTheOwedWorkToTheRunningApplyAndSaysSo)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    const testsupport::WaitingProcess apply;
    testsupport::writeFile(owedQueuePath(), queueOwingReports(apply.pid()));
    const std::string queueText = testsupport::readFile(owedQueuePath());
    const std::string lockPath = testsupport::confDir() + "/index_folder.conf.apply.lock";
    const int lock = open(lockPath.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    const ToolResult result = runTool({"recover"});
    close(lock);
    EXPECT_EQ(result.exitStatus, 0) << describe({"recover"}, result);
    EXPECT_EQ(result.err, "");
    // The pid is the role's holder, as the kernel tells it (this test), not
    // the one the queue's record names.
    EXPECT_EQ(result.out, "An apply is running (pid " + std::to_string(getpid()) +
                              "): it carries out what is owed, and nothing was done here.\n");
    EXPECT_TRUE(indexerRuns().empty());
    EXPECT_EQ(testsupport::readFile(owedQueuePath()), queueText);
}

TEST_F(ToolRecoverTest, AsAUserWhoMayNotTakeTheLockRecoverOfAHealthyDeviceSaysNothingWasOwed)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    setShareStatus("docs", 0x21);
    chmod(testsupport::confDir().c_str(), canRunAsOtherUser() ? 0755 : 0555);
    ToolRun asOther;
    asOther.asOtherUser = true;
    const ToolResult result = runUnchanged({"recover"}, asOther);
    EXPECT_EQ(result.exitStatus, 0) << describe({"recover"}, result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "Nothing was owed; the share bits are in step.\n");

    // With work owed, it cannot be done without the lock: said, naming it.
    testsupport::writeFile(owedQueuePath(), queueOwingReports(0));
    const ToolResult owed = runTool({"recover"}, asOther);
    EXPECT_EQ(owed.exitStatus, 1) << describe({"recover"}, owed);
    EXPECT_NE(owed.err.find(errorLine("cannot take the apply lock " + testsupport::confDir() +
                                      "/index_folder.conf.apply.lock: Permission denied; nothing "
                                      "was done, and what is owed stays owed")),
              std::string::npos)
        << owed.err;
    EXPECT_TRUE(indexerRuns().empty());
}

// A user who may not take the lock, and may not look where work would be
// recorded: whether anything is owed cannot be told. The error names the
// place, and never is that taken for nothing owed.
TEST_F(ToolRecoverTest, AsAUserWhoMayNotLookWhereWorkIsRecordedRecoverSaysItCannotTell)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    setShareStatus("docs", 0x21);
    ASSERT_EQ(chmod(testsupport::confDir().c_str(), 0), 0);
    ToolRun asOther;
    asOther.asOtherUser = true;
    const ToolResult result = runTool({"recover"}, asOther);
    ASSERT_EQ(chmod(testsupport::confDir().c_str(), 0755), 0);
    EXPECT_EQ(result.exitStatus, 1) << describe({"recover"}, result);
    EXPECT_NE(result.err.find(errorLine("cannot look at " + testsupport::confDir() +
                                        "/index_folder.conf.owed: Permission denied; whether "
                                        "anything is owed cannot be told")),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("Nothing was owed"), std::string::npos) << result.out;
    EXPECT_TRUE(indexerRuns().empty());
}

// A journal of an earlier release that does not read: its folders are
// unknown. It is kept aside under a name of its own, beside the one an
// earlier release set aside, and recover says so, naming both files.
TEST_F(ToolRecoverTest, AJournalThatDoesNotReadIsSetAsideAndItsFoldersAreUnknown)
{
    const std::string journal = testsupport::confDir() + "/index_folder.conf.journal";
    const std::string fixed = testsupport::journalSetAsideName();
    testsupport::writeFile(fixed, "set aside by an earlier release");
    testsupport::writeFile(journal, "{\"deleted\": [\"/docs/rep");
    const ToolResult result = runTool({"recover"});
    EXPECT_EQ(result.exitStatus, 0) << describe({"recover"}, result);
    const std::vector<std::string> asideFiles = testsupport::setAsideFiles(fixed);
    ASSERT_EQ(asideFiles.size(), 2u) << result.out;
    EXPECT_EQ(asideFiles[0], fixed);
    const std::string& aside = asideFiles[1];
    EXPECT_EQ(result.out, "Recovered:\n  moved " + journal + " aside to " + aside + "\n");
    EXPECT_NE(result.err.find(warningLine(
                  journal +
                  " cannot be read as a record of owed work: the folders it owed are unknown (it "
                  "is kept as " +
                  aside + "; apply their entries again to reindex them)")),
              std::string::npos)
        << result.err;
    EXPECT_EQ(testsupport::readFile(aside), "{\"deleted\": [\"/docs/rep");
    EXPECT_EQ(testsupport::readFile(fixed), "set aside by an earlier release");
    EXPECT_FALSE(testsupport::pathExists(journal));
}

}  // namespace
}  // namespace tooltest
