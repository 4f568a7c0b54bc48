// SPDX-License-Identifier: MIT
// recover: an apply interrupted by SIGKILL in the middle of its indexer runs
// is finished by recover (every folder then has had a whole "-D" then "-A"
// pair after the kill), after which check is clean; with nothing owed,
// recover says so; when it cannot finish, it says why and exits with 1.
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "support/test_support.h"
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
    EXPECT_NE(owed.out.find("  an interrupted apply still owes work"), std::string::npos)
        << owed.out;

    const ToolResult recovered = runTool({"recover"});
    EXPECT_EQ(recovered.exitStatus, 0) << describe({"recover"}, recovered);
    EXPECT_EQ(recovered.err, "");
    // Killed before its share bits step: docs has no entry left.
    EXPECT_EQ(recovered.out,
              "Recovered:\n"
              "  finished the work an interrupted apply owed\n"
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
    // The library's own message comes first, then the command's.
    EXPECT_NE(failed.err.find("velk-indexfolder: indexutils:"), std::string::npos) << failed.err;
    const std::string last = errorLine(
        "the work an interrupted apply owes could not be finished; it stays owed (the messages "
        "above say why)");
    ASSERT_GE(failed.err.size(), last.size());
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

}  // namespace
}  // namespace tooltest
