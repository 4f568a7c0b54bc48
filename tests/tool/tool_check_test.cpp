// SPDX-License-Identifier: MIT
// check: one look at the device's index folder state. Exit status 0 and
// "All is well." on a healthy device; each finding on a device that has it,
// as a line for a person and an object for a script; --repair finishes owed
// work and brings the share bits in step, after which check is clean.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "support/lock_holder.h"
#include "support/test_support.h"
#include "tool_device.h"

namespace tooltest {
namespace {

using testsupport::confPath;

// The time of a file set aside before the clock was set back, and the
// start of its number.
constexpr char kLaterTime[] = ".29991231T235959Z.";

// Writes the list straight to the stored file, so a test can lay down paths that check refuses,
// duplicates and stale defaults as they are. It leaves the share bits alone: with an entry in
// docs, the caller also has to set that share's bit, or check reports a shareBit finding.
void store(const Json::Value& folders)
{
    testsupport::writeFile(confPath(), styled(folders));
}

// The state is the part that varies: a count ("1 entry", "4 entries"), "missing: the empty list"
// or "damaged". The newline belongs to the result, because the tests compare whole outputs and
// append what follows directly.
std::string storedLine(const std::string& state)
{
    return "Stored list: " + confPath() + ", " + state + "\n";
}

class ToolCheckTest : public ToolDeviceTest {};

TEST_F(ToolCheckTest, AHealthyDeviceIsAllWell)
{
    // A folder inside a media share, beside its default entry, is how that
    // folder gets media types of its own: no finding.
    store(list({defaultEntry("photo"), entry("/photo/2024/trip", true, false, true),
                entry("/docs/reports", true, false, false),
                entry("/music/live", false, true, false)}));
    // 0x20 is the index folder bit, so 0x21 is 0x01 with that bit added. The list has an entry in
    // docs; with the bit clear, check would report it and the device would not count as healthy.
    setShareStatus("docs", 0x21);
    const ToolResult result = runUnchanged({"check"});
    EXPECT_EQ(result.exitStatus, 0) << describe({"check"}, result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, storedLine("4 entries") + "All is well.\n");

    const ToolResult json = runUnchanged({"check", "--json"});
    EXPECT_EQ(json.exitStatus, 0) << describe({"check", "--json"}, json);
    EXPECT_TRUE(isStrictJson(json.out));
    // Both sides are parsed before they are compared, so key order and white space do not matter.
    // The path goes through Json::Value to be quoted and escaped as a JSON string.
    EXPECT_EQ(parseJson(json.out),
              parseJson("{\"formatVersion\": 1, \"findings\": [], \"storedFile\": {\"path\": " +
                        Json::Value(confPath()).toStyledString() +
                        ", \"state\": \"healthy\", \"problem\": null, \"entries\": 4}}"));

    // With --quiet a healthy device prints nothing on either stream; the exit status alone carries
    // the answer.
    const ToolResult quiet = runUnchanged({"check", "--quiet"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");

    // A missing stored file counts as the empty list and is no finding. The bit of docs has to be
    // cleared along with it, since a set bit without an entry in the share is a finding of its
    // own.
    unlink(confPath().c_str());
    setShareStatus("docs", 0x01);
    const ToolResult empty = runUnchanged({"check"});
    EXPECT_EQ(empty.exitStatus, 0) << describe({"check"}, empty);
    EXPECT_EQ(empty.out, storedLine("missing: the empty list") + "All is well.\n");
    expectNoSignals();
}

// An earlier release may have stored a default entry's path with a trailing
// "/": the effective list keeps it as the default entry, so check must not
// call it stale.
TEST_F(ToolCheckTest, ADefaultEntryStoredWithATrailingSlashIsNotStale)
{
    // This helper takes the path itself, which lets the test store "/photo/" with its slash; the
    // healthy device above names its default entry just "photo".
    store(list({testsupport::defaultEntry("/photo/", true, false, true)}));
    const ToolResult result = runUnchanged({"check"});
    EXPECT_EQ(result.exitStatus, 0) << describe({"check"}, result);
    EXPECT_EQ(result.out, storedLine("1 entry") + "All is well.\n");
}

// One row of the table: how to bring about a state, and all that check must print about it. The
// findings and the kinds are listed in the order of the report, one kind for each finding, and
// both are compared exactly, so an extra or reordered finding fails the row.
struct FindingCase {
    const char* title;
    // Kept as a function because the table is built before any test's device is set up; the test
    // calls it once its own device stands.
    std::function<void()> layOut;       // on the healthy device, docs' bit clear
    const char* stored;                 // the state in the "Stored list" line
    std::vector<std::string> findings;  // the lines after "Findings (N):"
    std::vector<std::string> kinds;     // their "kind" in the JSON report
    // Compared with the whole error stream of the text run, so a row that leaves it out requires
    // that stream to be empty.
    std::string err = "";               // the library's own messages
};

void PrintTo(const FindingCase& finding, std::ostream* out)
{
    *out << finding.title;
}

// The stored list lives elsewhere, behind a link; a save interrupted there
// left its temporary file beside the link's target.
void leftoverBesideALinkedList()
{
    // The temporary file takes its name from the link's target, not from the link: the finding
    // must name /persist/etc/index_folder.conf.tmp, a different place from confTempPath().
    const std::string target = rooted("/persist/etc/index_folder.conf");
    testsupport::makeDirs(rooted("/persist/etc"));
    testsupport::writeFile(target, styled(list({entry("/music/live", false, true, false)})));
    // symlink() fails when the name is already in use, so whatever stands at the stored file's
    // path goes first. If nothing is there, unlink() fails and that does not matter.
    unlink(confPath().c_str());
    ASSERT_EQ(symlink(target.c_str(), confPath().c_str()), 0);
    testsupport::writeFile(target + ".tmp", "[\n");
}

// The entry's path reads as a folder in docs, but /docs/escape leads to /outside. The folder
// photos is created there so that the finding is about where the path leads and not about a
// missing folder. The entry still counts for docs, whose bit is clear, hence the second finding of
// this row.
void linkOutOfTheShares()
{
    testsupport::makeDirs(rooted("/outside/photos"));
    symlink(rooted("/outside").c_str(), diskPath("/docs/escape").c_str());
    store(list({entry("/docs/escape/photos", true, false, false)}));
}

// What stands at the place of the queue of owed work, or of the journal an
// earlier release wrote, but cannot be one: the recovery moves it aside,
// beside one set aside before. That one carries a later time than now, so
// that the new name is known: the number after it.
void recoverSettingAside(const std::string& name)
{
    const std::string fixed = testsupport::confDir() + "/" + name + ".bad";
    testsupport::writeFile(fixed + kLaterTime + "1", "set aside before");
    const ToolResult recovered = runTool({"recover"});
    EXPECT_EQ(recovered.exitStatus, 0) << describe({"recover"}, recovered);
    EXPECT_TRUE(testsupport::pathExists(fixed + kLaterTime + "2"));
}

void queueThatDoesNotRead()
{
    testsupport::writeFile(testsupport::confDir() + "/index_folder.conf.owed", "not a queue\n");
    recoverSettingAside("index_folder.conf.owed");
}

// A folder stands where a file is expected. The recovery has to move it as it is, so the name with
// ".bad" is looked for by existence and not by content.
void journalThatIsAFolder()
{
    testsupport::makeDirs(testsupport::confDir() + "/index_folder.conf.journal");
    recoverSettingAside("index_folder.conf.journal");
}

std::vector<FindingCase> findingCases()
{
    const Json::Value reports = entry("/docs/reports", true, false, false);
    return {
        {"a missing folder",
         [] { store(list({entry("/photo/gone", true, false, false)})); },
         "1 entry",
         {"/photo/gone: folder missing"},
         {"folder"}},
        {"an offline volume",
         [] {
             addShare("usb", rooted("/volume2/usb"), 0x20);
             store(list({entry("/usb/music", false, true, false)}));
         },
         "1 entry",
         {"/usb/music: cannot be checked now (volume offline); look again later"},
         {"folder"}},
        {"an unknown share",
         [] { store(list({entry("/nosuch/folder", true, false, false)})); },
         "1 entry",
         {"/nosuch/folder: unknown share"},
         {"folder"}},
        {"a refused path",
         [] { store(list({entry("/photo/../music", true, false, false)})); },
         "1 entry",
         {"/photo/../music: apply refuses it (element 0: \"path\" \"/photo/../music\" has a '..' "
          "component): give it the share path of its folder, or remove it",
          "/photo/../music: refused path"},
         {"applyRefuses", "folder"}},
        {"a folder outside the shares",
         linkOutOfTheShares,
         "1 entry",
         {"/docs/escape/photos: outside the shares",
          "share docs: index folder bit clear, but the stored list has entries in it"},
         {"folder", "shareBit"}},
        {"a path stored twice",
         [reports] {
             store(list({reports, reports}));
         },
         "2 entries",
         {"/docs/reports: stored twice (elements 0 and 1); apply takes no list with a path twice: "
          "keep one of the two entries",
          "share docs: index folder bit clear, but the stored list has entries in it"},
         {"duplicatePath", "shareBit"}},
        {"an entry inside another",
         [] {
             store(list({entry("/photo/2024/trip", true, false, false),
                         entry("/photo/2024", true, false, false)}));
         },
         "2 entries",
         {"/photo/2024/trip: inside the folder of the entry /photo/2024"},
         {"nestedEntry"}},
        {"a stale default entry",
         [] { store(list({testsupport::defaultEntry("/photo/2024", true, false, false)})); },
         "1 entry",
         {"/photo/2024: a stored default entry that matches no default entry now (the effective "
          "list leaves it out)"},
         {"staleDefault"}},
        {"a bit set without entries",
         [] { addShare("pub", volumePath() + "/docs", 0x21); },
         "missing: the empty list",
         {"share pub: index folder bit set, but the stored list has no entry in it"},
         {"shareBit"}},
        {"a leftover temporary file",
         [] { testsupport::writeFile(testsupport::confTempPath(), "[\n"); },
         "missing: the empty list",
         {"leftover temporary file " + testsupport::confTempPath()},
         {"temporaryFile"}},
        {"a leftover temporary file beside a linked list",
         leftoverBesideALinkedList,
         "1 entry",
         {"leftover temporary file " + rooted("/persist/etc/index_folder.conf.tmp")},
         {"temporaryFile"}},
        {"a queue of owed work set aside",
         queueThatDoesNotRead,
         "missing: the empty list",
         {"set-aside file " + testsupport::owedQueueSetAsideName() + kLaterTime +
              "1: it cannot be a queue of owed work: the folders it owed are unknown",
          "set-aside file " + testsupport::owedQueueSetAsideName() + kLaterTime +
              "2: it cannot be a queue of owed work: the folders it owed are unknown"},
         {"setAsideFile", "setAsideFile"}},
        {"a journal set aside",
         journalThatIsAFolder,
         "missing: the empty list",
         {"set-aside file " + testsupport::journalSetAsideName() + kLaterTime +
              "1: it cannot be a journal of owed work: the folders it owed are unknown",
          "set-aside file " + testsupport::journalSetAsideName() + kLaterTime +
              "2: it cannot be a journal of owed work: the folders it owed are unknown"},
         {"setAsideFile", "setAsideFile"}},
        // What the library reads from it is checked as well.
        {"a damaged stored file",
         [] { testsupport::writeFile(confPath(), "[\n  {\"path\": "); },
         "damaged",
         {confPath() + ":2:12: the stored list is damaged: cut short: the list ends before it is "
                       "complete",
          "{\"path\":null}: refused path"},
         {"storedFile", "folder"}},
        {"no share database",
         [reports] {
             store(list({reports}));
             unlink(testsupport::shareDBPath().c_str());
         },
         "1 entry",
         {"/docs/reports: cannot be checked now; look again later",
          "the share database cannot be opened: the shares and their index folder bits cannot be "
          "checked now; look again later"},
         {"folder", "shareDatabase"},
         [] {
             std::string lines;
             for (const char* media : {"photo", "music", "video"}) {
                 lines += "velk-indexfolder: indexutils:62 Fail to get share bin path from [" +
                          volumePath() + "/" + media + "]\n";
             }
             // The look-up of the entry's share and the walk for the bits log
             // the same line: it is shown once.
             return lines + "velk-indexfolder: indexutils:409 [2]VELKShareDBOpenFile failed\n";
         }()},
        {"an interrupted apply",
         [] {
             installIndexerThatKillsItsCallerAtRun(2);
             const std::string file =
                 inputFile("new.json", styled(list({entry("/photo/2024/trip", true, false, false),
                                                    entry("/music/live", false, true, false)})));
             EXPECT_EQ(runTool({"apply", file}).signal, SIGKILL);
         },
         "2 entries",
         {"an interrupted apply still owes work, recorded in " + testsupport::confDir() +
          "/index_folder.conf.owed ('velk-indexfolder recover' finishes it)"},
         {"workOwed"}},
    };
}

class ToolCheckFindingTest : public ToolDeviceTest,
                             public ::testing::WithParamInterface<FindingCase> {};

TEST_P(ToolCheckFindingTest, EachFindingIsToldAsALineAndAsAnObject)
{
    const FindingCase& finding = GetParam();
    // Runs after the device's own SetUp(), so each row changes a fresh healthy device. Both runs
    // of check below then look at that same state.
    finding.layOut();
    const ToolResult result = runUnchanged({"check"});
    EXPECT_EQ(result.exitStatus, 1) << describe({"check"}, result);
    EXPECT_EQ(result.err, finding.err) << describe({"check"}, result);
    std::string lines;
    for (const std::string& line : finding.findings) {
        lines += "  " + line + "\n";
    }
    // The whole output is compared, which also rules out "All is well." after findings. Two
    // findings give "Findings (2):" and then two lines, each indented by two spaces.
    EXPECT_EQ(result.out, storedLine(finding.stored) + "Findings (" +
                              std::to_string(finding.findings.size()) + "):\n" + lines);

    const ToolResult json = runUnchanged({"check", "--json"});
    EXPECT_EQ(json.exitStatus, 1) << describe({"check", "--json"}, json);
    EXPECT_TRUE(isStrictJson(json.out)) << json.out;
    std::vector<std::string> kinds;
    const Json::Value report = parseJson(json.out);
    // Kinds are gathered in report order with repeats kept, so two findings of one kind must
    // appear twice. The other fields of the objects are not compared here.
    for (const Json::Value& item : report["findings"]) {
        kinds.push_back(item["kind"].asString());
    }
    EXPECT_EQ(kinds, finding.kinds) << json.out;
}

INSTANTIATE_TEST_SUITE_P(Findings, ToolCheckFindingTest, ::testing::ValuesIn(findingCases()),
                         [](const ::testing::TestParamInfo<FindingCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique, so the titles, which have
                             // spaces, go through caseName(). Two rows must not end up with the
                             // same name.
                             return testsupport::caseName(info.param.title);
                         });

TEST_F(ToolCheckTest, RepairRemovesTheLeftoverBesideALinkedList)
{
    leftoverBesideALinkedList();
    const std::string leftover = rooted("/persist/etc/index_folder.conf.tmp");
    const ToolResult repaired = runTool({"check", "--repair"});
    // The status tells what is left after the repair, not what was found before it: the leftover
    // alone would have given 1.
    EXPECT_EQ(repaired.exitStatus, 0) << describe({"check", "--repair"}, repaired);
    EXPECT_EQ(repaired.out, "Repaired (1):\n  removed the leftover temporary file " + leftover +
                                "\n" + storedLine("1 entry") + "All is well.\n");
    EXPECT_FALSE(testsupport::pathExists(leftover));
    // lstat() looks at the link itself, where stat() would follow it. The repair must leave the
    // link in place and not put a regular file there; the list behind it must also be unchanged.
    struct stat info;
    ASSERT_EQ(lstat(confPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(parseJson(testsupport::readFile(confPath())),
              list({entry("/music/live", false, true, false)}));
}

TEST_F(ToolCheckTest, RepairFinishesOwedWorkAndBringsTheBitsInStep)
{
    // An apply killed at its second indexer run, two shares whose bits
    // another writer got wrong, and what an interrupted save left behind.
    installIndexerThatKillsItsCallerAtRun(2);
    const std::string file =
        inputFile("new.json", styled(list({entry("/docs/reports", true, false, false),
                                           entry("/music/live", false, true, false)})));
    ASSERT_EQ(runTool({"apply", file}).signal, SIGKILL);
    // Takes the place of the indexer that kills its caller, so the repair's own runs can finish
    // and be read back below.
    testsupport::installRecordingIndexer();
    // Each share is wrong in its own direction. docs has an entry but loses its bit. pub has the
    // bit, and its location is even the folder of that entry, but the stored path names docs, so
    // pub has no entry and its bit must go.
    setShareStatus("docs", 0x01);
    addShare("pub", volumePath() + "/docs/reports", 0x20);
    testsupport::writeFile(testsupport::confTempPath(), "[\n  {\n");

    const ToolResult before = runUnchanged({"check", "--json"});
    EXPECT_EQ(before.exitStatus, 1) << describe({"check"}, before);
    std::vector<std::string> kinds;
    const Json::Value report = parseJson(before.out);
    for (const Json::Value& item : report["findings"]) {
        kinds.push_back(item["kind"].asString());
    }
    // Four findings here become five repairs below: the one workOwed finding covers two folders,
    // and each gets its own line, next to two bits and one temporary file.
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"shareBit", "shareBit", "workOwed", "temporaryFile"}));

    const ToolResult repaired = runTool({"check", "--repair"});
    EXPECT_EQ(repaired.exitStatus, 0) << describe({"check", "--repair"}, repaired);
    EXPECT_EQ(repaired.err, "");
    EXPECT_EQ(repaired.out,
              "Repaired (5):\n"
              "  ran the owed indexer runs of /docs/reports\n"
              "  ran the owed indexer runs of /music/live\n"
              "  set the index folder bit of docs\n"
              "  cleared the index folder bit of pub\n"
              "  removed the leftover temporary file " +
                  testsupport::confTempPath() + "\n" + storedLine("2 entries") + "All is well.\n");
    EXPECT_FALSE(testsupport::pathExists(testsupport::confTempPath()));
    // Only the index folder bit moves: 0x01 gains 0x20 and becomes 0x21, 0x20 loses it and becomes
    // 0x00. The 0x01 of docs has to survive.
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x21u);
    EXPECT_EQ(testsupport::shareStatusInDB("pub"), 0x00u);
    // Every folder of the interrupted apply was reindexed whole.
    const std::vector<std::string> runs = testsupport::indexerRuns();
    // Stops the test before end() - 4 could reach back past the beginning. The last four runs are
    // compared, and earlier ones may precede them.
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(runs.end() - 4, runs.end()),
              (std::vector<std::string>{"-D " + diskPath("/docs/reports") + " -P media",
                                        "-A " + diskPath("/docs/reports") + " -P media",
                                        "-D " + diskPath("/music/live") + " -P media",
                                        "-A " + diskPath("/music/live") + " -P media"}));

    const ToolResult after = runUnchanged({"check"});
    EXPECT_EQ(after.exitStatus, 0) << describe({"check"}, after);
    EXPECT_EQ(after.out, storedLine("2 entries") + "All is well.\n");

    // A second repair finds nothing to do. "repaired" is still in the report, as an empty list.
    const ToolResult again = runUnchanged({"check", "--repair", "--json"});
    EXPECT_EQ(again.exitStatus, 0) << describe({"check", "--repair"}, again);
    EXPECT_EQ(parseJson(again.out)["repaired"], list({}));
}

std::string owedQueuePath()
{
    return testsupport::confDir() + "/index_folder.conf.owed";
}

// A process holds the apply lock: an apply is running now, told apart from
// one that was interrupted (the lock free, its queue left), however alive
// the process its last run record names may be.
TEST_F(ToolCheckTest, AnApplyRunningNowIsNotAnInterruptedOne)
{
    store(list({entry("/docs/reports", true, false, false)}));
    setShareStatus("docs", 0x21);
    auto apply = std::make_unique<testsupport::LockHolder>(testsupport::confDir() +
                                                           "/index_folder.conf.apply.lock");
    const auto queueRunBy = [](pid_t pid) {
        testsupport::writeFile(owedQueuePath(),
                               "{\"owedWork\":1,\"steps\":1}\n[\"added\",\"/docs/reports\",0]\n"
                               "[\"run\",0,\"-A\"," +
                                   std::to_string(pid) + ",1767000000]\n");
    };
    queueRunBy(apply->pid());
    const ToolResult running = runUnchanged({"check"});
    EXPECT_EQ(running.exitStatus, 1) << describe({"check"}, running);
    EXPECT_EQ(running.out, storedLine("1 entry") +
                               "Findings (1):\n  an apply is running now (pid " +
                               std::to_string(apply->pid()) +
                               ", indexer run -A of step 0); look again once it has ended\n");
    const Json::Value report = parseJson(runUnchanged({"check", "--json"}).out);
    EXPECT_EQ(report["findings"][0]["kind"], "applyRunning");
    EXPECT_EQ(report["findings"][0]["pid"], Json::Int64{apply->pid()});

    // The holder wrote no run record: where it is cannot be told.
    queueRunBy(1);
    EXPECT_EQ(runUnchanged({"check"}).out,
              storedLine("1 entry") + "Findings (1):\n  an apply is running now (pid " +
                  std::to_string(apply->pid()) + "); look again once it has ended\n");

    apply.reset();
    const std::string interrupted = storedLine("1 entry") +
                                    "Findings (1):\n  an interrupted apply still owes work, "
                                    "recorded in " +
                                    owedQueuePath() + " ('velk-indexfolder recover' finishes it)\n";
    EXPECT_EQ(runUnchanged({"check"}).out, interrupted) << "pid 1 lives, but holds no lock";
}

// Over a stored list that does not read whole, --repair changes no bit and
// says so; what is left is reported, never "All is well".
TEST_F(ToolCheckTest, RepairOverADamagedStoredListChangesNoBitAndSaysSo)
{
    // The break comes after a readable path in docs, whose bit is clear, while pub has its bit set
    // and no entry. A repair that went by the part it could read would change both bits, so the
    // unchanged 0x01 and 0x21 below show that it held back.
    testsupport::writeFile(confPath(), "[\n  {\"path\": \"/docs/reports\", ");
    setShareStatus("docs", 0x01);
    addShare("pub", volumePath() + "/docs", 0x21);
    // The device is laid out once for both forms. That works because the first repair must change
    // no bit, so the second meets the same state.
    for (const Args& args : {Args{"check", "--repair"}, Args{"check", "--repair", "--json"}}) {
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitStatus, 1) << describe(args, result);
        // Searched for and not compared whole, since the library may write messages of its own
        // about the damaged list to the same stream.
        EXPECT_NE(result.err.find(errorLine("the stored list " + confPath() +
                                            " is damaged: no share's index folder bit was "
                                            "changed, and the bits stay owed until it reads "
                                            "whole ('velk-indexfolder stored' shows it)")),
                  std::string::npos)
            << describe(args, result);
        EXPECT_EQ(result.out.find("All is well"), std::string::npos) << result.out;
        EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x01u);
        EXPECT_EQ(testsupport::shareStatusInDB("pub"), 0x21u);
        // Three arguments mean the form with --json; the other one prints text that cannot be
        // parsed as a report.
        if (args.size() == 3) {
            const Json::Value report = parseJson(result.out);
            EXPECT_EQ(report["repaired"], list({}));
            EXPECT_EQ(report["repairProblems"].size(), 1u) << result.out;
            EXPECT_EQ(report["findings"][0]["kind"], "storedFile");
        }
    }
}

// A user who may not search the configuration folder cannot tell whether a
// leftover or a set-aside record is there: each such place is a finding that
// names it and the error, as a line and as an object, never left out as
// empty.
TEST_F(ToolCheckTest, APlaceThatCannotBeLookedAtIsAFindingNamingItAndTheError)
{
    store(list({entry("/docs/reports", true, false, false)}));
    setShareStatus("docs", 0x21);
    ASSERT_EQ(chmod(testsupport::confDir().c_str(), 0), 0);
    ToolRun asOther;
    asOther.asOtherUser = true;
    const ToolResult text = runTool({"check"}, asOther);
    const ToolResult json = runTool({"check", "--json"}, asOther);
    ASSERT_EQ(chmod(testsupport::confDir().c_str(), 0755), 0);

    // The apply lock file first: whether an apply runs cannot be told, so
    // neither a running apply nor owed work is reported.
    const std::string conf = testsupport::confDir() + "/index_folder.conf";
    // The set-aside records are found by listing their folder: it is named.
    const std::vector<std::string> places = {conf + ".apply.lock", conf, conf + ".owed",
                                             conf + ".journal", testsupport::confDir()};
    EXPECT_EQ(text.exitStatus, 1) << describe({"check"}, text);
    Json::Value expected(Json::arrayValue);
    for (const std::string& place : places) {
        const std::string what =
            place == places[0] ? "whether an apply is running" : "what is there";
        EXPECT_NE(text.out.find("  " + place + " cannot be looked at now (Permission denied): " +
                                what + " cannot be told; look again later\n"),
                  std::string::npos)
            << text.out;
        Json::Value finding(Json::objectValue);
        finding["kind"] = "uncheckablePlace";
        finding["path"] = place;
        finding["problem"] = "Permission denied";
        expected.append(finding);
    }
    EXPECT_EQ(json.exitStatus, 1) << describe({"check", "--json"}, json);
    const Json::Value report = parseJson(json.out);
    Json::Value told(Json::arrayValue);
    for (const Json::Value& finding : report["findings"]) {
        if (finding["kind"] == "uncheckablePlace") {
            told.append(finding);
        }
    }
    EXPECT_EQ(told, expected) << json.out;
}

// A user who may not take the apply lock, on a healthy device: nothing to
// repair, no error, all is well.
TEST_F(ToolCheckTest, RepairAsAUserWhoMayNotTakeTheLockOnAHealthyDeviceIsAllWell)
{
    store(list({entry("/docs/reports", true, false, false)}));
    setShareStatus("docs", 0x21);
    // The tool's user must be able to read and search the folder but not write to it. When the
    // tool can run as another user, 0755 already denies that user writing; when it cannot, it runs
    // as the test's own user, and 0555 takes the write permission from the owner too.
    chmod(testsupport::confDir().c_str(), canRunAsOtherUser() ? 0755 : 0555);
    ToolRun asOther;
    asOther.asOtherUser = true;
    const ToolResult result = runUnchanged({"check", "--repair"}, asOther);
    EXPECT_EQ(result.exitStatus, 0) << describe({"check", "--repair"}, result);
    EXPECT_EQ(result.err, "");
    // The same text as from a plain check: when nothing was repaired there is no "Repaired"
    // heading, not even one with a count of 0.
    EXPECT_EQ(result.out, storedLine("1 entry") + "All is well.\n");
}

}  // namespace
}  // namespace tooltest
