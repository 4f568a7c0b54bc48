// SPDX-License-Identifier: MIT
// apply and apply --dry-run: the report tells what the apply did, from the
// plan that the library carried out; the dry run tells the same plan with
// the indexer runs in order and changes nothing at all; every entry set
// aside or kept has its reason; every owed step carried out is listed in
// order, marked as an earlier apply's or this one's, and the steps left owed
// as such; a list that cannot be stored, or a folder that cannot be checked
// now, changes nothing and the library's own messages say why.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/owed_tries.h"
#include "support/waiting_process.h"
#include "tool_device.h"

namespace tooltest {
namespace {

std::string owedQueuePath()
{
    return testsupport::confPath() + ".owed";
}

using testsupport::indexerRuns;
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

// The runs a report printed, as the recording indexer logs them (its
// arguments, without the program).
std::vector<std::string> reportedRuns(const Json::Value& report)
{
    std::vector<std::string> runs;
    for (const Json::Value& command : report["indexerRuns"]) {
        EXPECT_EQ(command[0].asString(), testsupport::indexerToolPath());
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

std::string confLine(const std::string& outcome)
{
    return "Configuration file: " + outcome + " (" + testsupport::confPath() + ")\n";
}

// An indexer whose "-D" runs succeed and whose "-A" runs fail, each run
// logged as the recording indexer logs it.
void installFailingAddIndexer()
{
    const std::string log = testsupport::indexerLogPath();
    testsupport::writeFile(testsupport::indexerToolPath(),
                           "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log + "'\n[ \"$1\" != -A ]\n");
    chmod(testsupport::indexerToolPath().c_str(), 0755);
}

// The steps of a JSON report, one line each: "added /docs/reports | this
// apply | done" (its result only where the report gives one).
std::vector<std::string> stepsOf(const Json::Value& steps)
{
    std::vector<std::string> lines;
    for (const Json::Value& step : steps) {
        std::string line = step["step"].asString();
        line += step.isMember("path") ? " " + step["path"].asString() : "";
        line += " | " + step["owedBy"].asString();
        line += step.isMember("result") ? " | " + step["result"].asString() : "";
        lines.push_back(line);
    }
    return lines;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Whether `text` ends with `tail`.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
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

    std::string toolRun(const char* option, const std::string& sharePath) const
    {
        return "  " + testsupport::indexerToolPath() + " " + run(option, sharePath) + "\n";
    }

    // The report of the first list: the same plan for the dry run, told in
    // the conditional ("would be").
    std::string firstReport(bool dryRun) const
    {
        const std::string would = dryRun ? "would be " : "";
        return std::string(dryRun ? "Dry run: nothing is changed.\n" : "") +
               "Set aside (2):\n"
               "  /docs/missing     folder missing\n"
               "  /docs/readme.txt  folder missing\n"
               "Added (2):\n"
               "  /docs/reports  [photo,video]\n"
               "  /music/live    [music]\n" +
               confLine(would + "written") + "Share index folder bits: " + would + "set on docs\n" +
               (dryRun ? "Steps it would carry out, in order (3):\n"
                         "  share bits           this apply's own\n"
                         "  added /docs/reports  this apply's own\n"
                         "  added /music/live    this apply's own\n"
                       : "Steps carried out, in order (3):\n"
                         "  share bits           this apply's own, done\n"
                         "  added /docs/reports  this apply's own, done\n"
                         "  added /music/live    this apply's own, done\n") +
               "Indexer runs, in order (4):\n" + toolRun("-D", "/docs/reports") +
               toolRun("-A", "/docs/reports") + toolRun("-D", "/music/live") +
               toolRun("-A", "/music/live");
    }
};

TEST_F(ToolApplyTest, ApplyStoresTheListRunsTheIndexerAndTellsWhatItDid)
{
    const std::string file = inputFile("new.json", styled(firstList()));
    const ToolResult result = runTool({"apply", file});

    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", file}, result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, firstReport(false));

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
    const ToolResult result = runUnchanged({"apply", file, "--dry-run"});

    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", file, "--dry-run"}, result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, firstReport(true));
    EXPECT_TRUE(indexerRuns().empty());
    expectNoSignals();
}

TEST_F(ToolApplyTest, DryRunForeseesExactlyWhatTheRealApplyDoes)
{
    // Stored: reports and trip. New: trip with other flags, live added,
    // reports gone. The apply runs deleted, added, then updated folders.
    storeList(list({entry("/docs/reports", true, false, false),
                    entry("/photo/2024/trip", true, false, false)}));
    setShareStatus("docs", 0x21);
    const Json::Value trip = entry("/photo/2024/trip", true, false, true);
    const Json::Value live = entry("/music/live", false, true, false);
    const std::string newFile = inputFile("new.json", styled(list({trip, live})));
    const std::string changedFile = inputFile("changed.json", styled(list({live, trip})));

    const Args dryRun = {"apply", newFile, changedFile, "--dry-run", "--json"};
    const ToolResult planned = runUnchanged(dryRun);
    ASSERT_EQ(planned.exitStatus, 0) << describe(dryRun, planned);
    EXPECT_TRUE(isStrictJson(planned.out));
    expectNoSignals();

    const Json::Value plan = parseJson(planned.out);
    EXPECT_EQ(plan["formatVersion"], 1);
    EXPECT_TRUE(plan["dryRun"].asBool());
    EXPECT_EQ(pathsOf(plan["deleted"]), std::vector<std::string>{"/docs/reports"});
    EXPECT_EQ(pathsOf(plan["added"]), std::vector<std::string>{"/music/live"});
    EXPECT_EQ(plan["updated"], list({trip}));  // the new flags, not the stored ones
    EXPECT_EQ(plan["configurationFile"].asString(), "written");
    EXPECT_TRUE(plan["storeError"].isNull());
    EXPECT_EQ(plan["shareBits"], parseJson("[{\"share\": \"docs\", \"indexFolderBit\": false}]"));
    const std::vector<std::string> expectedRuns =
        runsOf({"/docs/reports", "/music/live", "/photo/2024/trip"});
    EXPECT_EQ(reportedRuns(plan), expectedRuns);

    const Args apply = {"apply", newFile, changedFile, "--json"};
    const ToolResult applied = runTool(apply);
    ASSERT_EQ(applied.exitStatus, 0) << describe(apply, applied);
    const Json::Value report = parseJson(applied.out);
    EXPECT_FALSE(report["dryRun"].asBool());
    EXPECT_FALSE(report["workOwed"].asBool());
    EXPECT_FALSE(report.isMember("storeError"));
    for (const char* member : {"formatVersion", "setAside", "keptStored", "added", "deleted",
                               "updated", "configurationFile", "shareBits", "indexerRuns"}) {
        EXPECT_EQ(report[member], plan[member]) << member;
    }
    // The same steps, each with what came of it.
    Json::Value carriedOut = report["steps"];
    for (Json::Value& step : carriedOut) {
        Json::Value result;
        EXPECT_TRUE(step.removeMember("result", &result));
        EXPECT_EQ(result, "done");
    }
    EXPECT_EQ(carriedOut, plan["steps"]);
    EXPECT_EQ(stepsOf(plan["steps"]),
              (std::vector<std::string>{"deleted /docs/reports | this apply", "bits | this apply",
                                        "added /music/live | this apply",
                                        "updated /photo/2024/trip | this apply"}));
    EXPECT_EQ(report["stillOwed"], list({}));
    // Exactly the members the manual names, in either report.
    const std::vector<std::string> common = {
        "added",      "configurationFile", "deleted",   "dryRun", "formatVersion", "indexerRuns",
        "keptStored", "setAside",          "shareBits", "steps",  "updated"};
    std::vector<std::string> dryRunMembers = common;
    dryRunMembers.push_back("storeError");
    std::sort(dryRunMembers.begin(), dryRunMembers.end());
    EXPECT_EQ(plan.getMemberNames(), dryRunMembers);
    std::vector<std::string> applyMembers = common;
    applyMembers.insert(applyMembers.end(), {"handedTo", "stillOwed", "workOwed"});
    std::sort(applyMembers.begin(), applyMembers.end());
    EXPECT_EQ(report.getMemberNames(), applyMembers);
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
    const Json::Value report = parseJson(result.out);
    EXPECT_EQ(report["updated"], list({editedTrip}));
    EXPECT_EQ(report["added"], list({}));
    EXPECT_EQ(indexerRuns(), runsOf({"/photo/2024/trip"}));
    // The share bits follow the list after every apply: docs holds an entry.
    EXPECT_EQ(report["shareBits"], parseJson("[{\"share\": \"docs\", \"indexFolderBit\": true}]"));
    EXPECT_EQ(shareStatusInDB("docs"), 0x21u);
}

// The changed entries are found against the stored list and against the
// effective list made from it, whose default entries carry the media flags
// stored for them: what either view prints, apply takes back with nothing
// reindexed.
TEST_F(ToolApplyTest, WithoutChangedEntriesWhatEitherViewPrintsIsNotReindexed)
{
    Json::Value photo = defaultEntry("photo");
    photo["video"] = true;
    storeList(list({entry("/docs/reports", true, false, false), photo}));
    for (const char* view : {"stored", "list"}) {
        const ToolResult printed = runTool({view, "--json"});
        ASSERT_EQ(printed.exitStatus, 0) << describe({view, "--json"}, printed);
        const std::string file = inputFile(std::string(view) + ".json", printed.out);

        const ToolResult result = runTool({"apply", file, "--dry-run", "--json"});

        ASSERT_EQ(result.exitStatus, 0) << describe({"apply", file}, result);
        const Json::Value plan = parseJson(result.out);
        for (const char* section : {"added", "updated", "deleted", "indexerRuns"}) {
            EXPECT_EQ(plan[section], Json::Value(Json::arrayValue)) << view << ": " << section;
        }
    }
}

// The stored file applied as it stands is taken as the same list without a
// second read of it: its plan is the plan of the same list written in
// another form, a stored entry whose folder is gone included.
TEST_F(ToolApplyTest, TheStoredFileAppliedAsItStandsIsPlannedLikeTheSameListWrittenOtherwise)
{
    const Json::Value stored = list({entry("/docs/reports", true, false, false),
                                     entry("/docs/missing", true, false, false),
                                     entry("/photo/2024/trip", true, false, true)});
    storeList(stored);
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    const std::string sameText =
        inputFile("same.json", testsupport::readFile(testsupport::confPath()));
    const std::string otherText = inputFile("other.json", Json::writeString(compact, stored));
    std::vector<Json::Value> plans;
    for (const std::string& file : {sameText, otherText}) {
        const Args dryRun = {"apply", file, "--dry-run", "--json"};
        const ToolResult planned = runUnchanged(dryRun);
        ASSERT_EQ(planned.exitStatus, 0) << describe(dryRun, planned);
        plans.push_back(parseJson(planned.out));
    }
    EXPECT_EQ(plans[0], plans[1]);
    EXPECT_EQ(pathsOf(plans[0]["deleted"]), std::vector<std::string>{"/docs/missing"});
    EXPECT_EQ(plans[0]["added"], list({}));
    EXPECT_EQ(plans[0]["updated"], list({}));

    const ToolResult applied = runTool({"apply", sameText, "--json"});
    ASSERT_EQ(applied.exitStatus, 0) << describe({"apply", sameText}, applied);
    EXPECT_EQ(reportedRuns(parseJson(applied.out)), reportedRuns(plans[0]));
    EXPECT_EQ(storedList(), list({entry("/docs/reports", true, false, false),
                                  entry("/photo/2024/trip", true, false, true)}));
}

TEST_F(ToolApplyTest, ChangedEntriesGivenByTheCallerAreTheOnlyOnesAdded)
{
    const Json::Value reports = entry("/docs/reports", true, false, false);
    const Json::Value live = entry("/music/live", false, true, false);
    const std::string newFile = inputFile("new.json", styled(list({reports, live})));
    const ToolResult result = runTool({"apply", newFile, "-"}, styled(list({live})));

    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", newFile, "-"}, result);
    EXPECT_EQ(result.out.rfind("Added (1):\n  /music/live  [music]\n", 0), 0u) << result.out;
    EXPECT_EQ(storedList(), list({reports, live}));
    EXPECT_EQ(indexerRuns(), runsOf({"/music/live"}));
}

TEST_F(ToolApplyTest, EveryEntrySetAsideOrKeptHasItsReason)
{
    // A link inside docs that leads out of every share.
    testsupport::makeDirs(rooted("/outside/photos"));
    ASSERT_EQ(symlink(rooted("/outside").c_str(), diskPath("/docs/escape").c_str()), 0);
    // A share on a volume that is not mounted now.
    addShare("usb", rooted("/volume2/usb"), 0x20);
    const Json::Value kept = entry("/usb/music", false, true, false);
    storeList(list({kept}));

    const std::string file =
        inputFile("new.json", styled(list({kept, entry("/usb/films", false, false, true),
                                           entry("/docs/escape/photos", true, false, false),
                                           entry("/docs/missing", true, false, false),
                                           entry("/nosuch/folder", true, false, false),
                                           entry("/docs/reports", true, false, false)})));
    const std::string report =
        "Set aside (4):\n"
        "  /usb/films           volume offline\n"
        "  /docs/escape/photos  outside the shares\n"
        "  /docs/missing        folder missing\n"
        "  /nosuch/folder       unknown share\n"
        "Kept stored as they were, not checked now (1):\n"
        "  /usb/music  volume offline\n"
        "Added (1):\n"
        "  /docs/reports  [photo]\n";

    const ToolResult planned = runUnchanged({"apply", file, "--dry-run"});
    ASSERT_EQ(planned.exitStatus, 0) << describe({"apply", file, "--dry-run"}, planned);
    EXPECT_EQ(planned.out.substr(0, planned.out.find("Configuration file")),
              "Dry run: nothing is changed.\n" + report);

    const ToolResult json = runUnchanged({"apply", file, "--dry-run", "--json"});
    // The JSON tells the changed entries apart (here: every new entry that
    // the stored list does not hold as it is); the text tells each path once.
    const Json::Value plan = parseJson(json.out);
    ASSERT_EQ(plan["setAside"].size(), 8u) << json.out;
    const char* const reasons[] = {"volume offline", "outside the shares", "folder missing",
                                   "unknown share"};
    for (Json::ArrayIndex i = 0; i < 8; ++i) {
        EXPECT_EQ(plan["setAside"][i]["reason"].asString(), reasons[i % 4]);
        EXPECT_EQ(plan["setAside"][i]["list"].asString(), i < 4 ? "new" : "changed");
        EXPECT_EQ(plan["setAside"][i]["entry"], plan["setAside"][i % 4]["entry"]);
    }
    EXPECT_EQ(plan["keptStored"],
              parseJson("[{\"entry\": " + styled(kept) + ", \"reason\": \"volume offline\"}]"));

    const ToolResult applied = runTool({"apply", file});
    ASSERT_EQ(applied.exitStatus, 0) << describe({"apply", file}, applied);
    EXPECT_EQ(applied.out.substr(0, applied.out.find("Configuration file")), report);
    // Never pointed outside the shares, nothing run for what cannot be seen.
    EXPECT_EQ(indexerRuns(), runsOf({"/docs/reports"}));
    EXPECT_EQ(storedList(), list({kept, entry("/docs/reports", true, false, false)}));
    EXPECT_EQ(shareStatusInDB("usb"), 0x20u);
}

TEST_F(ToolApplyTest, SectionsWithoutEntriesAreLeftOut)
{
    const Json::Value stored = list({entry("/docs/reports", true, false, false)});
    storeList(stored);
    setShareStatus("docs", 0x21);
    const std::string file = inputFile("same.json", styled(stored));
    const ToolResult result = runTool({"apply", file});
    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", file}, result);
    EXPECT_EQ(result.out, confLine("written") +
                              "Share index folder bits: already in step with the list\n"
                              "Steps carried out, in order (1):\n"
                              "  share bits  this apply's own, done\n");
}

TEST_F(ToolApplyTest, QuietPrintsNothingButDoesTheApply)
{
    const std::string file = inputFile("new.json", styled(firstList()));
    const ToolResult result = runTool({"apply", file, "--quiet"});
    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", file, "--quiet"}, result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(indexerRuns(), runsOf({"/docs/reports", "/music/live"}));
    EXPECT_EQ(shareStatusInDB("docs"), 0x21u);
}

TEST_F(ToolApplyTest, AnEmptyListRemovesTheFileAndReindexesWhatWasStored)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    setShareStatus("docs", 0x21);

    const ToolResult result = runTool({"apply", "-"}, "[]");

    ASSERT_EQ(result.exitStatus, 0) << describe({"apply", "-"}, result);
    EXPECT_EQ(result.out,
              "Deleted (1):\n"
              "  /docs/reports  [photo]\n" +
                  confLine("removed") +
                  "Share index folder bits: cleared on docs\n"
                  "Steps carried out, in order (2):\n"
                  "  deleted /docs/reports  this apply's own, done\n"
                  "  share bits             this apply's own, done\n"
                  "Indexer runs, in order (2):\n" +
                  toolRun("-D", "/docs/reports") + toolRun("-A", "/docs/reports"));
    EXPECT_FALSE(confFileExists());
    EXPECT_EQ(indexerRuns(), runsOf({"/docs/reports"}));
    EXPECT_EQ(shareStatusInDB("docs"), 0x01u);
    EXPECT_EQ(indexDaemonSignals(1).at(0), SIGUSR2);
}

// An indexer whose "-A" runs fail: the list is stored and the work owed, so
// apply exits 4, never 1 (which says the list was not stored); recover with
// a working indexer then does the owed runs.
TEST_F(ToolApplyTest, AListStoredWithWorkStillOwedExitsFour)
{
    installFailingAddIndexer();
    const std::string file = inputFile("new.json", styled(firstList()));

    const ToolResult result = runTool({"apply", file});

    EXPECT_EQ(result.exitStatus, 4) << describe({"apply", file}, result);
    EXPECT_NE(result.err.find(errorLine("the list was stored, but some of its work is still "
                                        "owed; the next apply or 'velk-indexfolder recover' "
                                        "does it (the system log says what failed)")),
              std::string::npos)
        << result.err;
    EXPECT_EQ(storedList(), list({defaultEntry("photo"), entry("/docs/reports", true, false, true),
                                  entry("/music/live", false, true, false)}));
    EXPECT_EQ(indexerRuns(), runsOf({"/docs/reports", "/music/live"}));

    testsupport::installRecordingIndexer();
    testsupport::moveOwedTriesBack(owedQueuePath(), 60);  // their next try is due
    const ToolResult recovered = runTool({"recover"});
    EXPECT_EQ(recovered.exitStatus, 0) << describe({"recover"}, recovered);
    // The log goes on: both pairs once more.
    std::vector<std::string> twice = runsOf({"/docs/reports", "/music/live"});
    const std::vector<std::string> again = twice;
    twice.insert(twice.end(), again.begin(), again.end());
    EXPECT_EQ(indexerRuns(), twice);
}

// The report lists every step carried out, each marked as this apply's own
// or owed by an earlier one, and the steps left owed as such.
TEST_F(ToolApplyTest, TheStepsLeftOwedAreListedAndTheNextApplyMarksThemAsEarlier)
{
    installFailingAddIndexer();
    const std::string file = inputFile("new.json", styled(firstList()));

    const ToolResult first = runTool({"apply", file, "--json"});
    ASSERT_EQ(first.exitStatus, 4) << describe({"apply", file, "--json"}, first);
    ASSERT_TRUE(isStrictJson(first.out));
    const Json::Value report = parseJson(first.out);
    EXPECT_TRUE(report["workOwed"].asBool());
    EXPECT_EQ(stepsOf(report["steps"]),
              (std::vector<std::string>{"bits | this apply | done",
                                        "added /docs/reports | this apply | still owed",
                                        "added /music/live | this apply | still owed"}));
    EXPECT_EQ(stepsOf(report["stillOwed"]),
              (std::vector<std::string>{"added /docs/reports | this apply",
                                        "added /music/live | this apply"}));
    // The runs that were started, the failed ones too.
    EXPECT_EQ(reportedRuns(report), runsOf({"/docs/reports", "/music/live"}));

    testsupport::moveOwedTriesBack(owedQueuePath(), 60);  // their next try is due
    const ToolResult second = runTool({"apply", file});
    ASSERT_EQ(second.exitStatus, 4) << describe({"apply", file}, second);
    EXPECT_TRUE(
        contains(second.out,
                 "Steps carried out, in order (3):\n"
                 "  share bits           this apply's own, done\n"
                 "  added /docs/reports  owed by an earlier apply, not finished: still owed\n"
                 "  added /music/live    owed by an earlier apply, not finished: still owed\n"
                 "Still owed (2):\n"
                 "  added /docs/reports  owed by an earlier apply\n"
                 "  added /music/live    owed by an earlier apply\n"
                 "Indexer runs, in order (4):\n"))
        << second.out;
}

// A folder whose "-A" keeps failing is given up once it has failed for three
// days and at least three times, and the report says so.
TEST_F(ToolApplyTest, AStepGivenUpIsToldAsSuch)
{
    const std::string log = testsupport::indexerLogPath();
    testsupport::writeFile(testsupport::indexerToolPath(),
                           "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log +
                               "'\ncase \"$1 $2\" in '-A '*/docs/reports) exit 1;; esac\n");
    chmod(testsupport::indexerToolPath().c_str(), 0755);
    const Json::Value reports = entry("/docs/reports", true, false, false);
    // Each apply edits live, so that the indexer succeeds on it in every round.
    const std::string plain =
        inputFile("plain.json", styled(list({reports, entry("/music/live", false, true, false)})));
    const std::string edited =
        inputFile("edited.json", styled(list({reports, entry("/music/live", false, true, true)})));
    ASSERT_EQ(runTool({"apply", plain, "--quiet"}).exitStatus, 4);
    testsupport::moveOwedTriesBack(owedQueuePath(), 60);
    ASSERT_EQ(runTool({"apply", edited, "--quiet"}).exitStatus, 4);
    testsupport::moveOwedTriesBack(owedQueuePath(), 3 * 24 * 3600);

    const ToolResult last = runTool({"apply", plain, "--json"});
    // Owed no more, but never a quiet success: 4, and standard error says so.
    ASSERT_EQ(last.exitStatus, 4) << describe({"apply", plain, "--json"}, last);
    EXPECT_TRUE(contains(last.err, errorLine("the indexer runs of /docs/reports were given up: "
                                             "they failed for three days and at least three "
                                             "times (the system log says why); apply its entry "
                                             "again to reindex it")))
        << last.err;
    const Json::Value report = parseJson(last.out);
    EXPECT_EQ(stepsOf(report["steps"]),
              (std::vector<std::string>{"bits | this apply | done",
                                        "added /docs/reports | an earlier apply | given up",
                                        "updated /music/live | this apply | done"}));
    EXPECT_EQ(report["stillOwed"], list({}));
    EXPECT_FALSE(report["workOwed"].asBool());
}

// An apply after one that left work owed carries that work out too: the dry
// run shows the queue as it is and what this apply adds to it, and the
// report of the real apply lists all of it, its runs included.
TEST_F(ToolApplyTest, TheNextApplyCarriesOutWhatAnEarlierOneOwedAndSaysSo)
{
    installFailingAddIndexer();
    const std::string first = inputFile("first.json", styled(firstList()));
    ASSERT_EQ(runTool({"apply", first, "--quiet"}).exitStatus, 4);
    testsupport::moveOwedTriesBack(owedQueuePath(), 60);  // their next try is due
    testsupport::installRecordingIndexer();
    testsupport::removeTree(testsupport::indexerLogPath());
    Json::Value next = firstList();
    next.append(entry("/photo/2024/trip", true, false, false));
    const std::string file = inputFile("next.json", styled(next));
    const std::vector<std::string> allRuns =
        runsOf({"/docs/reports", "/music/live", "/photo/2024/trip"});

    const Args dryRunJson = {"apply", file, "--dry-run", "--json"};
    const ToolResult planned = runUnchanged(dryRunJson);
    ASSERT_EQ(planned.exitStatus, 0) << describe(dryRunJson, planned);
    ASSERT_TRUE(isStrictJson(planned.out));
    const Json::Value plan = parseJson(planned.out);
    EXPECT_EQ(stepsOf(plan["steps"]),
              (std::vector<std::string>{
                  "bits | this apply", "added /docs/reports | an earlier apply",
                  "added /music/live | an earlier apply", "added /photo/2024/trip | this apply"}));
    EXPECT_EQ(reportedRuns(plan), allRuns);
    EXPECT_FALSE(plan.isMember("workOwed"));

    const ToolResult plannedText = runUnchanged({"apply", file, "--dry-run"});
    EXPECT_TRUE(contains(plannedText.out,
                         "Steps it would carry out, in order (4):\n"
                         "  share bits              this apply's own\n"
                         "  added /docs/reports     owed by an earlier apply\n"
                         "  added /music/live       owed by an earlier apply\n"
                         "  added /photo/2024/trip  this apply's own\n"
                         "Indexer runs, in order (6):\n"))
        << plannedText.out;
    EXPECT_TRUE(indexerRuns().empty());

    const ToolResult applied = runTool({"apply", file});
    ASSERT_EQ(applied.exitStatus, 0) << describe({"apply", file}, applied);
    EXPECT_TRUE(contains(applied.out,
                         "Steps carried out, in order (4):\n"
                         "  share bits              this apply's own, done\n"
                         "  added /docs/reports     owed by an earlier apply, done\n"
                         "  added /music/live       owed by an earlier apply, done\n"
                         "  added /photo/2024/trip  this apply's own, done\n"
                         "Indexer runs, in order (6):\n"))
        << applied.out;
    EXPECT_FALSE(contains(applied.out, "Still owed"));
    EXPECT_EQ(indexerRuns(), allRuns);
}

// A bit step that fails is never told as in step: the report says the bits
// are still owed, in words and in JSON.
TEST_F(ToolApplyTest, ABitStepThatFailedIsToldAsStillOwed)
{
    // Something a store of the share database cannot remove where it writes.
    const std::string blocker = testsupport::shareDBPath() + ".tmp";
    ASSERT_EQ(mkdir(blocker.c_str(), 0755), 0);
    testsupport::writeFile(blocker + "/keep", "");
    const std::string file = inputFile("new.json", styled(firstList()));

    const ToolResult text = runTool({"apply", file});
    EXPECT_EQ(text.exitStatus, 4) << describe({"apply", file}, text);
    EXPECT_FALSE(contains(text.out, "already in step")) << text.out;
    EXPECT_TRUE(contains(text.out,
                         "Share index folder bits: not brought in step with the list: still "
                         "owed\n"))
        << text.out;
    EXPECT_EQ(shareStatusInDB("docs"), 0x01u);

    const ToolResult json = runTool({"apply", file, "--json"});
    EXPECT_EQ(json.exitStatus, 4) << describe({"apply", file, "--json"}, json);
    const Json::Value report = parseJson(json.out);
    EXPECT_EQ(report["shareBits"], list({}));
    // Owed by the first apply now.
    const std::vector<std::string> owed = stepsOf(report["stillOwed"]);
    EXPECT_NE(std::find(owed.begin(), owed.end(), "bits | an earlier apply"), owed.end())
        << json.out;
    testsupport::removeTree(blocker);
}

// What a dry run cannot read as a queue it leaves where it is, and says that
// the apply would set it aside.
TEST_F(ToolApplyTest, ADryRunOverSomethingThatIsNoQueueSaysTheApplyWouldSetItAside)
{
    const std::string queue = testsupport::confPath() + ".owed";
    testsupport::writeFile(queue, "not a queue\n");
    const std::string file = inputFile("new.json", styled(firstList()));
    const Args args = {"apply", file, "--dry-run", "--json"};
    const ToolResult result = runUnchanged(args);
    ASSERT_EQ(result.exitStatus, 0) << describe(args, result);
    EXPECT_EQ(result.err,
              warningLine(queue + " is not a queue of owed work: the apply would set it "
                                  "aside and owe nothing of it"));
    EXPECT_EQ(stepsOf(parseJson(result.out)["steps"]),
              (std::vector<std::string>{"bits | this apply", "added /docs/reports | this apply",
                                        "added /music/live | this apply"}));
    EXPECT_EQ(testsupport::readFile(queue), "not a queue\n");
}

// Stored, but the report could not be written: exit 3, and standard error
// says that the change was made and which steps are still owed.
TEST_F(ToolApplyTest, AnApplyWhoseReportCannotBeWrittenSaysWhatIsStillOwed)
{
    installFailingAddIndexer();
    const std::string file = inputFile("new.json", styled(firstList()));
    const std::string told =
        errorLine("the report was not written, but the change was made: the list is stored in " +
                  testsupport::confPath() +
                  "; still owed, for the next apply or 'velk-indexfolder recover' (2):") +
        "  added /docs/reports\n"
        "  added /music/live\n";
    for (const ToolRun::Output output : {ToolRun::Output::DevFull, ToolRun::Output::ClosedPipe}) {
        for (const Args& args : {Args{"apply", file}, Args{"apply", file, "--json"}}) {
            ToolRun run;
            run.output = output;
            const ToolResult result = runTool(args, run);
            EXPECT_EQ(result.exitStatus, 3) << describe(args, result);
            EXPECT_TRUE(endsWith(result.err, told)) << describe(args, result);
            EXPECT_EQ(storedList(),
                      list({defaultEntry("photo"), entry("/docs/reports", true, false, true),
                            entry("/music/live", false, true, false)}));
        }
    }
}

TEST_F(ToolApplyTest, AListThatCannotBeStoredChangesNothingAndTheLibrarySaysWhy)
{
    // A user who may read the configuration folder but not write it.
    storeList(list({entry("/docs/reports", true, false, false)}));
    chmod(testsupport::confDir().c_str(), canRunAsOtherUser() ? 0755 : 0555);
    ToolRun asOther;
    asOther.asOtherUser = true;
    const std::string file = inputFile("new.json", styled(firstList()));
    // The library's messages reach standard error, not only the system log.
    const std::string why = "velk-indexfolder: indexutils:221 open(" + testsupport::confPath();
    const std::string failed =
        "failed, reason=Permission denied\n"
        "velk-indexfolder: indexutils:473 IndexFolderActionConfSave failed.\n" +
        errorLine("the list could not be stored in " + testsupport::confPath() +
                  "; nothing was signalled or reindexed");
    for (const Args& args : {Args{"apply", file}, Args{"apply", file, "--json"}}) {
        const ToolResult result = runUnchanged(args, asOther);
        EXPECT_EQ(result.exitStatus, 1) << describe(args, result);
        EXPECT_EQ(result.err.rfind(why, 0), 0u) << describe(args, result);
        const std::size_t end = result.err.size() - std::min(result.err.size(), failed.size());
        EXPECT_EQ(result.err.substr(end), failed) << describe(args, result);
        if (args.size() == 2) {
            EXPECT_EQ(result.out, "");
        } else {
            const Json::Value report = parseJson(result.out);
            EXPECT_EQ(report["configurationFile"].asString(), "not stored");
            EXPECT_EQ(report["shareBits"], list({}));
            EXPECT_EQ(report["indexerRuns"], list({}));
        }
    }
    EXPECT_TRUE(indexerRuns().empty());
    expectNoSignals();
}

TEST_F(ToolApplyTest, ADryRunAsAUserWhoCannotStoreTheListSaysSo)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    chmod(testsupport::confDir().c_str(), canRunAsOtherUser() ? 0755 : 0555);
    const std::string file = inputFile("new.json", styled(firstList()));
    ToolRun asOther;
    asOther.asOtherUser = true;
    const ToolResult result = runUnchanged({"apply", file, "--dry-run", "--json"}, asOther);
    EXPECT_EQ(result.exitStatus, 1) << describe({"apply", file, "--dry-run"}, result);
    EXPECT_EQ(result.err, errorLine("the apply would fail: " + testsupport::confPath() +
                                    " cannot be stored now: Permission denied"));
    EXPECT_EQ(parseJson(result.out)["storeError"].asString(), "Permission denied");
}

// A journal of an earlier release that cannot be read now: what it owes
// cannot be told, so the apply fails and changes nothing; the dry run
// foresees that failure, with the same status, naming the journal.
TEST_F(ToolApplyTest, ADryRunOverAJournalThatCannotBeReadFailsAsTheApplyDoes)
{
    const Json::Value stored = list({entry("/docs/reports", true, false, false)});
    storeList(stored);
    const std::string journal = testsupport::confDir() + "/index_folder.conf.journal";
    testsupport::writeFile(journal, "{\"deleted\": [], \"added\": [], \"updated\": []}");
    // A user who may store the list and take the locks, but may not read the
    // journal.
    ASSERT_EQ(chmod(journal.c_str(), 0), 0);
    ASSERT_EQ(chmod(testsupport::confDir().c_str(), 0777), 0);
    for (const std::string& lock :
         {testsupport::confLockPath(), testsupport::confPath() + ".apply.lock"}) {
        if (testsupport::pathExists(lock)) {
            ASSERT_EQ(chmod(lock.c_str(), 0666), 0) << lock;
        }
    }
    ToolRun asOther;
    asOther.asOtherUser = true;
    const std::string file = inputFile("new.json", styled(firstList()));

    const Args dryRun = {"apply", file, "--dry-run"};
    const ToolResult planned = runUnchanged(dryRun, asOther);
    const ToolResult applied = runTool({"apply", file}, asOther);
    ASSERT_EQ(chmod(journal.c_str(), 0644), 0);
    ASSERT_EQ(chmod(testsupport::confDir().c_str(), 0755), 0);

    EXPECT_EQ(applied.exitStatus, 1) << describe({"apply", file}, applied);
    EXPECT_NE(applied.err.find("indexutils:221 open(" + journal), std::string::npos) << applied.err;
    EXPECT_EQ(planned.exitStatus, applied.exitStatus) << describe(dryRun, planned);
    EXPECT_NE(
        planned.err.find(errorLine("the apply would fail: the work that earlier applies owe (" +
                                   journal + ") cannot be read now: Permission denied")),
        std::string::npos)
        << planned.err;
    EXPECT_EQ(planned.err.find("cannot be stored now"), std::string::npos) << planned.err;
    EXPECT_EQ(storedList(), stored);
    EXPECT_TRUE(indexerRuns().empty());
}

// Whether /music is gone cannot be told now: an apply that adds a folder
// there changes nothing, and the command says why.
TEST_F(ToolApplyTest, AFolderThatCannotBeCheckedNowChangesNothingAndSaysWhy)
{
    struct Case {
        const char* label;
        bool databaseIsAFolder;  // else a database that lists no share
        std::string plannedLog;  // what the library logs at the end of a dry run
        std::string appliedLog;  // ... and of the apply, before its 473
        std::string refusal;
    };
    const std::string failedOpen =
        "velk-indexfolder: indexutils:409 [15]VELKShareDBOpenFile failed\n";
    const Case cases[] = {
        // A walk whose cursor fails at once looks like a database without
        // shares: the walk cannot tell that a share is gone.
        {"no share listed", false, "",
         "velk-indexfolder: indexutils:466 cannot check the folder of /music/live now, "
         "reason=VELKShareGet failed[2]\n",
         errorLine("/music/live: the folder cannot be checked now (VELKShareGet failed[2]); "
                   "nothing was changed, try again later")},
        // Every look-up fails with a read error, and the database cannot be
        // opened to tell either. (The default entries, whose bin paths cannot
        // be read either, log 62 first.)
        {"database a folder", true, failedOpen, failedOpen,
         errorLine("the share database cannot be opened, so whether a share exists cannot be "
                   "told; nothing was changed")},
    };
    const std::string database = testsupport::shareDBPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        storeList(list({entry("/docs/reports", true, false, false)}));
        const auto shares = testsupport::readShareDB();
        if (c.databaseIsAFolder) {
            ASSERT_EQ(unlink(database.c_str()), 0);
            ASSERT_EQ(mkdir(database.c_str(), 0755), 0);
        } else {
            testsupport::writeShareDB({});
        }
        const std::string file =
            inputFile("new.json", styled(list({entry("/docs/reports", true, false, false),
                                               entry("/music/live", false, true, false)})));

        // The dry run only plans: the library logs no failed apply.
        const ToolResult planned = runUnchanged({"apply", file, "--dry-run"});
        EXPECT_EQ(planned.exitStatus, 1) << describe({"apply", file, "--dry-run"}, planned);
        EXPECT_TRUE(endsWith(planned.err, c.plannedLog + c.refusal)) << planned.err;
        EXPECT_EQ(planned.err.find("indexutils:466"), std::string::npos) << planned.err;
        EXPECT_EQ(planned.err.find("indexutils:473"), std::string::npos) << planned.err;
        EXPECT_EQ(planned.out, "");

        const ToolResult applied = runTool({"apply", file});
        EXPECT_EQ(applied.exitStatus, 1) << describe({"apply", file}, applied);
        EXPECT_TRUE(endsWith(applied.err, c.appliedLog +
                                              "velk-indexfolder: indexutils:473 "
                                              "IndexFolderActionConfSave failed.\n" +
                                              c.refusal))
            << applied.err;
        EXPECT_EQ(applied.out, "");
        EXPECT_EQ(storedList(), list({entry("/docs/reports", true, false, false)}));
        EXPECT_TRUE(indexerRuns().empty());
        expectNoSignals();
        if (c.databaseIsAFolder) {
            ASSERT_EQ(rmdir(database.c_str()), 0);
        }
        testsupport::writeShareDB(shares);
    }
}

// The dry run foresees the apply in every state of the queue's place: on a
// device where every run succeeds, the dry run and then the apply (on the
// same device, which the dry run leaves as it was) have the same exit
// status, the same steps and the same runs, and the dry run names the file
// that makes the difference.
class ToolQueuePlaceTest;

struct QueuePlaceCase {
    const char* label;
    // Lays out the state on the device.
    void (*lay)(ToolQueuePlaceTest& test, const std::string& queue, const std::string& journal);
    bool asOtherUser;  // run both as a user who may not read the queue
    int exitStatus;
    std::vector<std::string> steps;  // the dry run's, as stepsOf tells them
    std::vector<std::string> runs;   // share paths, each run with -D then -A
    std::string dryRunErr;           // with QUEUE and JOURNAL for their paths
};

void layNothing(ToolQueuePlaceTest&, const std::string&, const std::string&) {}

class ToolQueuePlaceTest : public ToolApplyTest,
                           public ::testing::WithParamInterface<QueuePlaceCase> {
public:
    // An earlier apply of the first list whose "-A" runs failed: its two
    // additions stay queued, their next try due now.
    void leaveTheFirstListOwed()
    {
        installFailingAddIndexer();
        const std::string first = inputFile("first.json", styled(firstList()));
        ASSERT_EQ(runTool({"apply", first, "--quiet"}).exitStatus, 4);
        testsupport::moveOwedTriesBack(owedQueuePath(), 60);
        testsupport::installRecordingIndexer();
        testsupport::removeTree(testsupport::indexerLogPath());
    }

protected:
    // A user who may store the list and take the locks, but owns nothing.
    static void letOthersStore()
    {
        ASSERT_EQ(chmod(testsupport::confDir().c_str(), 0777), 0);
        for (const std::string& file : {testsupport::confPath(), testsupport::confLockPath(),
                                        testsupport::confPath() + ".apply.lock"}) {
            if (testsupport::pathExists(file)) {
                ASSERT_EQ(chmod(file.c_str(), 0666), 0) << file;
            }
        }
    }
};

std::string withPlaces(std::string text, const std::string& queue, const std::string& journal)
{
    for (const auto& [word, path] : {std::pair<std::string, std::string>{"QUEUE", queue},
                                     std::pair<std::string, std::string>{"JOURNAL", journal}}) {
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
            text.replace(at, word.size(), path);
            at += path.size();
        }
    }
    return text;
}

TEST_P(ToolQueuePlaceTest, TheDryRunHasTheExitStatusStepsAndRunsOfTheApply)
{
    const QueuePlaceCase& c = GetParam();
    if (c.asOtherUser && !canRunAsOtherUser()) {
        GTEST_SKIP() << "an unreadable queue needs the tests to run as root";
    }
    const std::string queue = owedQueuePath();
    const std::string journal = testsupport::confDir() + "/index_folder.conf.journal";
    c.lay(*this, queue, journal);
    if (c.asOtherUser) {
        letOthersStore();
    }
    Json::Value next = firstList();
    next.append(entry("/photo/2024/trip", true, false, false));
    const std::string file = inputFile("next.json", styled(next));
    ToolRun run;
    run.asOtherUser = c.asOtherUser;

    const Args dryRun = {"apply", file, "--dry-run", "--json"};
    const ToolResult planned = runUnchanged(dryRun, run);
    EXPECT_EQ(planned.exitStatus, c.exitStatus) << describe(dryRun, planned);
    EXPECT_EQ(planned.err, withPlaces(c.dryRunErr, queue, journal));
    ASSERT_TRUE(isStrictJson(planned.out)) << planned.out;
    const Json::Value plan = parseJson(planned.out);
    EXPECT_EQ(stepsOf(plan["steps"]), c.steps);
    EXPECT_EQ(reportedRuns(plan), runsOf(c.runs));
    EXPECT_TRUE(indexerRuns().empty());

    const Args apply = {"apply", file, "--json"};
    const ToolResult applied = runTool(apply, run);
    EXPECT_EQ(applied.exitStatus, planned.exitStatus) << describe(apply, applied);
    ASSERT_TRUE(isStrictJson(applied.out)) << applied.out;
    const Json::Value report = parseJson(applied.out);
    Json::Value carriedOut = report["steps"];
    for (Json::Value& step : carriedOut) {
        Json::Value result;
        EXPECT_TRUE(step.removeMember("result", &result));
        EXPECT_EQ(result, "done");
    }
    EXPECT_EQ(stepsOf(carriedOut), stepsOf(plan["steps"]));
    EXPECT_EQ(indexerRuns(), reportedRuns(plan));
    EXPECT_EQ(reportedRuns(report), reportedRuns(plan));
    if (c.exitStatus == 0) {
        EXPECT_EQ(report["stillOwed"], list({}));
        EXPECT_EQ(storedList()[3]["path"], "/photo/2024/trip");
        EXPECT_FALSE(testsupport::pathExists(queue)) << "nothing is owed any more";
        EXPECT_FALSE(testsupport::pathExists(journal)) << "nothing is owed any more";
    }
}

const std::vector<std::string> kOwnSteps = {"bits | this apply", "added /docs/reports | this apply",
                                            "added /music/live | this apply",
                                            "added /photo/2024/trip | this apply"};
const std::vector<std::string> kAllAdded = {"/docs/reports", "/music/live", "/photo/2024/trip"};
const char kSetAsideWarning[] =
    "velk-indexfolder: warning: QUEUE is not a queue of owed work: the apply would set it aside "
    "and owe nothing of it\n";

INSTANTIATE_TEST_SUITE_P(
    QueuePlaces, ToolQueuePlaceTest,
    ::testing::Values(
        QueuePlaceCase{"nothing", layNothing, false, 0, kOwnSteps, kAllAdded, ""},
        QueuePlaceCase{
            "a queue owing steps",
            [](ToolQueuePlaceTest& test, const std::string&, const std::string&) {
                test.leaveTheFirstListOwed();
            },
            false,
            0,
            {"bits | this apply", "added /docs/reports | an earlier apply",
             "added /music/live | an earlier apply", "added /photo/2024/trip | this apply"},
            kAllAdded,
            ""},
        QueuePlaceCase{"a directory",
                       [](ToolQueuePlaceTest&, const std::string& queue, const std::string&) {
                           ASSERT_EQ(mkdir(queue.c_str(), 0755), 0);
                       },
                       false, 0, kOwnSteps, kAllAdded, kSetAsideWarning},
        QueuePlaceCase{"a FIFO",
                       [](ToolQueuePlaceTest&, const std::string& queue, const std::string&) {
                           ASSERT_EQ(mkfifo(queue.c_str(), 0644), 0);
                       },
                       false, 0, kOwnSteps, kAllAdded, kSetAsideWarning},
        QueuePlaceCase{"text that is no queue",
                       [](ToolQueuePlaceTest&, const std::string& queue, const std::string&) {
                           testsupport::writeFile(queue, "not a queue\n");
                       },
                       false, 0, kOwnSteps, kAllAdded, kSetAsideWarning},
        QueuePlaceCase{"an unreadable queue",
                       [](ToolQueuePlaceTest& test, const std::string& queue, const std::string&) {
                           test.leaveTheFirstListOwed();
                           ASSERT_EQ(chmod(queue.c_str(), 0), 0);
                       },
                       true,
                       1,
                       {},
                       {},
                       "velk-indexfolder: error: the apply would fail: the work that earlier "
                       "applies owe (QUEUE) cannot be read now: Permission denied\n"},
        QueuePlaceCase{
            "a journal of an earlier release",
            [](ToolQueuePlaceTest&, const std::string&, const std::string& journal) {
                testsupport::writeFile(journal,
                                       "{\"deleted\": [], \"added\": [\"/docs/reports\", "
                                       "\"/music/live\"], \"updated\": []}");
            },
            false,
            0,
            {"bits | an earlier apply", "added /docs/reports | an earlier apply",
             "added /music/live | an earlier apply", "added /photo/2024/trip | this apply"},
            kAllAdded,
            ""},
        QueuePlaceCase{
            "a journal that is no journal",
            [](ToolQueuePlaceTest&, const std::string&, const std::string& journal) {
                testsupport::writeFile(journal, "[1, 2]");
            },
            false,
            0,
            {"bits | an earlier apply", "added /docs/reports | this apply",
             "added /music/live | this apply", "added /photo/2024/trip | this apply"},
            kAllAdded,
            "velk-indexfolder: warning: JOURNAL is not a journal of owed work: the apply would "
            "set it aside; the folders it owed are unknown\n"}),
    [](const ::testing::TestParamInfo<QueuePlaceCase>& info) {
        std::string name;
        for (const char* c = info.param.label; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// Another apply is the worker: the test holds the worker role, and the
// queue's last run record names a process of its own, started `since`.
class ToolHandOverTest : public ToolApplyTest {
protected:
    void becomeTheWorker(time_t since)
    {
        testsupport::writeFile(owedQueuePath(),
                               "{\"owedWork\":1,\"steps\":1}\n[\"added\",\"/docs/other\",0]\n"
                               "[\"run\",0,\"-A\"," +
                                   std::to_string(worker_.pid()) + "," + std::to_string(since) +
                                   "]\n");
        lock_ = open((testsupport::confPath() + ".apply.lock").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(lock_, 0);
        ASSERT_EQ(flock(lock_, LOCK_EX), 0);
    }
    void TearDown() override
    {
        if (lock_ >= 0) {
            close(lock_);
        }
        ToolApplyTest::TearDown();
    }

    const testsupport::WaitingProcess worker_;
    int lock_ = -1;
};

// The apply stores its list and hands its steps to the running apply at
// once, runs nothing itself, says so, and exits 0.
TEST_F(ToolHandOverTest, AnApplyHandsItsStepsToTheRunningApplyAndSaysSo)
{
    becomeTheWorker(time(nullptr));
    const std::string file = inputFile("new.json", styled(firstList()));

    const ToolResult text = runTool({"apply", file});
    EXPECT_EQ(text.exitStatus, 0) << describe({"apply", file}, text);
    // The role's holder, as the kernel tells it, is this test's process.
    EXPECT_TRUE(contains(text.out, "Steps handed to the running apply (pid " +
                                       std::to_string(getpid()) + "), which carries them out\n"))
        << text.out;
    EXPECT_EQ(text.err, "");
    EXPECT_TRUE(indexerRuns().empty());
    EXPECT_EQ(storedList(), list({defaultEntry("photo"), entry("/docs/reports", true, false, true),
                                  entry("/music/live", false, true, false)}));

    const ToolResult json = runTool({"apply", file, "--json"});
    EXPECT_EQ(json.exitStatus, 0) << describe({"apply", file, "--json"}, json);
    EXPECT_EQ(parseJson(json.out)["handedTo"]["pid"].asInt64(), getpid())
        << testsupport::readFile(owedQueuePath());
}

// A running apply whose current run has lasted longer than the bounded wait
// may hang: the apply still stores and hands over, but says so and exits 4.
TEST_F(ToolHandOverTest, AWorkerWhoseRunHasLastedLongIsNeverHidden)
{
    becomeTheWorker(time(nullptr) - 24 * 3600);
    const std::string file = inputFile("new.json", styled(firstList()));

    const ToolResult result = runTool({"apply", file});
    EXPECT_EQ(result.exitStatus, 4) << describe({"apply", file}, result);
    EXPECT_TRUE(contains(result.err,
                         "handed to the running apply, whose current indexer run "
                         "has lasted longer than"))
        << result.err;
    EXPECT_TRUE(indexerRuns().empty());
}

}  // namespace
}  // namespace tooltest
