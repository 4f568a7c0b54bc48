// apply and apply --dry-run: the summary tells what the apply did, the dry
// run tells the same plan with the indexer runs in order and changes
// nothing at all, and a list that cannot be stored changes nothing either.
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tool_device.h"

namespace tooltest {
namespace {

using Args = std::vector<std::string>;
using testsupport::indexerRuns;
using testsupport::rooted;
using testsupport::shareStatusInDB;

// How the recording indexer logs one run of a folder.
std::string run(const char* option, const std::string& sharePath)
{
    return std::string(option) + " " + diskPath(sharePath) + " -P media";
}

std::vector<std::string> runsOf(const std::vector<std::string>& sharePaths)
{
    std::vector<std::string> runs;
    for (const std::string& sharePath : sharePaths) {
        runs.push_back(run("-D", sharePath));
        runs.push_back(run("-A", sharePath));
    }
    return runs;
}

// The indexer runs a dry run printed, as the recording indexer logs them
// (its arguments, without the program).
std::vector<std::string> plannedRuns(const Json::Value& summary)
{
    std::vector<std::string> runs;
    for (const Json::Value& command : summary["indexerRuns"]) {
        EXPECT_EQ(command[0].asString(), rooted("/usr/velk/bin/velkindex"));
        std::string line;
        for (Json::ArrayIndex i = 1; i < command.size(); ++i) {
            line += (i > 1 ? " " : "") + command[i].asString();
        }
        runs.push_back(line);
    }
    return runs;
}

std::vector<std::string> pathsOf(const Json::Value& entries)
{
    std::vector<std::string> paths;
    for (const Json::Value& element : entries) {
        paths.push_back(element["path"].asString());
    }
    return paths;
}

class ToolApplyTest : public ToolDeviceTest {
protected:
    // The first apply of the story: two new folders (one behind a symbolic
    // link), a missing folder and a regular file, beside the photo default.
    Json::Value firstList() const
    {
        return list({defaultEntry("photo"), entry("/docs/reports", true, false, true),
                     entry("/music/live", false, true, false),
                     entry("/docs/missing", true, false, false),
                     entry("/docs/readme.txt", true, false, false)});
    }
};

TEST_F(ToolApplyTest, ApplyStoresTheListRunsTheIndexerAndTellsWhatItDid)
{
    const std::string file = inputFile("new.json", styled(firstList()));
    const ToolResult result = runTool({"apply", file});

    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", file}, result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "Dropped, folder does not exist (2):\n"
              "  /docs/missing  [photo]\n"
              "  /docs/readme.txt  [photo]\n"
              "Added (2):\n"
              "  /docs/reports  [photo,video]\n"
              "  /music/live  [music]\n"
              "Deleted (0): none\n"
              "Updated (0): none\n"
              "Configuration file: written (" +
                  rooted("/usr/velk/etc/index_folder.conf") +
                  ")\n"
                  "Share index folder bits: brought in step with the new list\n");

    EXPECT_EQ(storedList(), list({defaultEntry("photo"), entry("/docs/reports", true, false, true),
                                  entry("/music/live", false, true, false)}));
    // The photo default was already indexed as such: only the new folders run.
    EXPECT_EQ(indexerRuns(), runsOf({"/docs/reports", "/music/live"}));
    EXPECT_EQ(indexDaemonSignals(1).at(0), SIGUSR2);
    EXPECT_EQ(mediaServerSignals(1).at(0), SIGCONT);
    EXPECT_EQ(shareStatusInDB("docs"), 0x21u);
    for (const char* untouched : {"photo", "music", "video", "homes"}) {
        EXPECT_EQ(shareStatusInDB(untouched), 0u) << untouched;
    }
}

TEST_F(ToolApplyTest, DryRunPrintsThePlanAndChangesNothing)
{
    const std::string file = inputFile("new.json", styled(firstList()));
    const SandboxSnapshot before = snapshotSandbox();
    const ToolResult result = runTool({"apply", file, "--dry-run"});

    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", file, "--dry-run"}, result);
    const std::string tool = rooted("/usr/velk/bin/velkindex");
    EXPECT_EQ(result.out,
              "Dry run: nothing is changed.\n"
              "Dropped, folder does not exist (2):\n"
              "  /docs/missing  [photo]\n"
              "  /docs/readme.txt  [photo]\n"
              "Added (2):\n"
              "  /docs/reports  [photo,video]\n"
              "  /music/live  [music]\n"
              "Deleted (0): none\n"
              "Updated (0): none\n"
              "Configuration file: would be written (" +
                  rooted("/usr/velk/etc/index_folder.conf") +
                  ")\n"
                  "Share index folder bits: would be brought in step with the new list\n"
                  "Indexer runs, in order (4):\n"
                  "  " +
                  tool + " " + run("-D", "/docs/reports") +
                  "\n"
                  "  " +
                  tool + " " + run("-A", "/docs/reports") +
                  "\n"
                  "  " +
                  tool + " " + run("-D", "/music/live") +
                  "\n"
                  "  " +
                  tool + " " + run("-A", "/music/live") + "\n");
    EXPECT_EQ(differences(before, snapshotSandbox()), "");
    EXPECT_TRUE(indexerRuns().empty());
    expectNoSignals();
}

TEST_F(ToolApplyTest, DryRunForeseesExactlyTheRunsOfTheRealApply)
{
    // Stored: reports and trip. New: trip with other flags, live added,
    // reports gone. The apply runs deleted, added, then updated folders.
    storeList(list({entry("/docs/reports", true, false, false),
                    entry("/photo/2024/trip", true, false, false)}));
    testsupport::writeShareDB({{"photo", diskPath("/photo"), 0},
                               {"music", diskPath("/music"), 0},
                               {"video", diskPath("/video"), 0},
                               {"homes", diskPath("/homes"), 0},
                               {"docs", diskPath("/docs"), 0x21}});
    const Json::Value trip = entry("/photo/2024/trip", true, false, true);
    const Json::Value live = entry("/music/live", false, true, false);
    const std::string newFile = inputFile("new.json", styled(list({trip, live})));
    const std::string changedFile = inputFile("changed.json", styled(list({live, trip})));

    const Args dryRun = {"apply", newFile, changedFile, "--dry-run", "--json"};
    const SandboxSnapshot before = snapshotSandbox();
    const ToolResult planned = runTool(dryRun);
    ASSERT_EQ(planned.exitStatus, 0) << describe(dryRun, planned);
    EXPECT_EQ(differences(before, snapshotSandbox()), "");
    expectNoSignals();

    const Json::Value plan = parseJson(planned.out);
    EXPECT_TRUE(plan["dryRun"].asBool());
    EXPECT_EQ(pathsOf(plan["deleted"]), std::vector<std::string>{"/docs/reports"});
    EXPECT_EQ(pathsOf(plan["added"]), std::vector<std::string>{"/music/live"});
    EXPECT_EQ(pathsOf(plan["updated"]), std::vector<std::string>{"/photo/2024/trip"});
    EXPECT_EQ(plan["updated"][0], trip);  // the new flags, not the stored ones
    EXPECT_EQ(plan["configurationFile"].asString(), "written");
    EXPECT_TRUE(plan["shareBitsUpdated"].asBool());
    const std::vector<std::string> expectedRuns =
        runsOf({"/docs/reports", "/music/live", "/photo/2024/trip"});
    EXPECT_EQ(plannedRuns(plan), expectedRuns);

    const Args apply = {"apply", newFile, changedFile, "--json"};
    const ToolResult applied = runTool(apply);
    ASSERT_EQ(applied.exitStatus, 0) << describe(apply, applied);
    const Json::Value summary = parseJson(applied.out);
    EXPECT_FALSE(summary["dryRun"].asBool());
    EXPECT_FALSE(summary.isMember("indexerRuns"));
    for (const char* member :
         {"dropped", "added", "deleted", "updated", "configurationFile", "shareBitsUpdated"}) {
        EXPECT_EQ(summary[member], plan[member]) << member;
    }
    EXPECT_EQ(indexerRuns(), expectedRuns);
    EXPECT_EQ(storedList(), list({trip, live}));
    EXPECT_EQ(shareStatusInDB("docs"), 0x01u);  // no entry left in docs
}

TEST_F(ToolApplyTest, WithoutChangedEntriesOnlyNewAndEditedEntriesAreReindexed)
{
    const Json::Value reports = entry("/docs/reports", true, false, false);
    const Json::Value trip = entry("/photo/2024/trip", true, false, false);
    storeList(list({reports, trip}));
    Json::Value editedTrip = trip;
    editedTrip["video"] = true;
    // The music default is copied as "list" prints it: not changed.
    const std::string file =
        inputFile("new.json", styled(list({defaultEntry("music"), reports, editedTrip})));

    const ToolResult result = runTool({"apply", file, "--json"});

    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", file}, result);
    const Json::Value summary = parseJson(result.out);
    EXPECT_EQ(summary["updated"], list({editedTrip}));
    EXPECT_EQ(summary["added"], list({}));
    EXPECT_FALSE(summary["shareBitsUpdated"].asBool());
    EXPECT_EQ(indexerRuns(), runsOf({"/photo/2024/trip"}));
    // Nothing added or deleted: the share bits are left as they were, even
    // where they disagree with the list.
    EXPECT_EQ(shareStatusInDB("docs"), 0x01u);
}

TEST_F(ToolApplyTest, ChangedEntriesGivenByTheCallerAreTheOnlyOnesAdded)
{
    const Json::Value reports = entry("/docs/reports", true, false, false);
    const Json::Value live = entry("/music/live", false, true, false);
    const std::string newFile = inputFile("new.json", styled(list({reports, live})));
    const ToolResult result = runTool({"apply", newFile, "-"}, styled(list({live})));

    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", newFile, "-"}, result);
    EXPECT_NE(result.out.find("Added (1):\n  /music/live  [music]\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(storedList(), list({reports, live}));
    EXPECT_EQ(indexerRuns(), runsOf({"/music/live"}));
}

TEST_F(ToolApplyTest, EntriesWithoutAUsableFolderAreDroppedAndShownAsGiven)
{
    // No path, a path that is not a string, an empty path, a ".." that
    // would leave the share, an unknown share: none is stored or indexed.
    const std::string input =
        "[{\"name\": \"x\"}, {\"path\": 5}, {\"path\": \"\"}, {\"path\": \"/docs/../photo\"},"
        " {\"path\": \"/nosuch/a\"}, {\"path\": \"/docs/reports\", \"photo\": true}]";
    const ToolResult result = runTool({"apply", "-"}, input);

    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", "-"}, result);
    EXPECT_EQ(result.out.substr(0, result.out.find("Deleted")),
              "Dropped, folder does not exist (5):\n"
              "  {\"name\":\"x\"}\n"
              "  {\"path\":5}\n"
              "  {\"path\":\"\"}\n"
              "  /docs/../photo  [no media]\n"
              "  /nosuch/a  [no media]\n"
              "Added (1):\n"
              "  /docs/reports  [photo]\n");
    EXPECT_EQ(pathsOf(storedList()), std::vector<std::string>{"/docs/reports"});
    EXPECT_EQ(indexerRuns(), runsOf({"/docs/reports"}));
}

TEST_F(ToolApplyTest, AnEmptyListRemovesTheFileAndReindexesWhatWasStored)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    testsupport::writeShareDB({{"docs", diskPath("/docs"), 0x21}});

    const ToolResult result = runTool({"apply", "-"}, "[]");

    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", "-"}, result);
    EXPECT_NE(result.out.find("Deleted (1):\n  /docs/reports  [photo]\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Configuration file: removed ("), std::string::npos) << result.out;
    EXPECT_FALSE(confFileExists());
    EXPECT_EQ(indexerRuns(), runsOf({"/docs/reports"}));
    EXPECT_EQ(shareStatusInDB("docs"), 0x01u);
    EXPECT_EQ(indexDaemonSignals(1).at(0), SIGUSR2);
}

TEST_F(ToolApplyTest, AListThatCannotBeStoredChangesNothingAndExitsWithOne)
{
    // The configuration folder is a regular file: no save can succeed.
    testsupport::removeTree(rooted("/usr/velk/etc"));
    testsupport::writeFile(rooted("/usr/velk/etc"), "not a folder\n");
    const std::string file = inputFile("new.json", styled(firstList()));
    const SandboxSnapshot before = snapshotSandbox();

    for (const Args& args : {Args{"apply", file}, Args{"apply", file, "--json"}}) {
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitStatus, 1) << describe(args, result);
        EXPECT_EQ(result.err,
                  "velk-indexfolder: the list could not be stored in " +
                      rooted("/usr/velk/etc/index_folder.conf") +
                      "; nothing was signalled or reindexed (the system log says why)\n");
        if (args.size() == 2) {
            EXPECT_EQ(result.out, "");
        } else {
            const Json::Value summary = parseJson(result.out);
            EXPECT_EQ(summary["configurationFile"].asString(), "not stored");
            EXPECT_FALSE(summary["shareBitsUpdated"].asBool());
        }
    }
    EXPECT_EQ(differences(before, snapshotSandbox()), "");
    EXPECT_TRUE(indexerRuns().empty());
    expectNoSignals();
}

}  // namespace
}  // namespace tooltest
