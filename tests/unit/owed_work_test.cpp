// SPDX-License-Identifier: MIT
// Owed work over the recording fake: a step that fails (a share that cannot
// be stored, a share database that cannot be opened, an indexer run that
// fails, a stored list that does not read whole) is logged and stays queued,
// while every other step goes on and every later apply stores its list; the
// result of an apply says only whether its list was stored.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply/apply_plan.h"
#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/settable_clock.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::rooted;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

const Json::Value kNone(Json::arrayValue);
constexpr int kFolders = 10;

std::string owedQueuePath()
{
    return testsupport::confPath() + ".owed";
}

// Two shares, "docs" and "pub", each with the folders 0 to 9 on disk, their
// index folder bits clear.
class OwedWorkTest : public testsupport::FakePlatformTest {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        for (int i = 0; i < kFolders; ++i) {
            testsupport::makeDirs(diskPath("docs", i));
            testsupport::makeDirs(diskPath("pub", i));
        }
        fakeplatform::addShare("docs", rooted("/vol1/docs"));
        fakeplatform::addShare("pub", rooted("/vol1/pub"));
    }

    static std::string sharePath(const std::string& share, int i)
    {
        return "/" + share + "/f" + std::to_string(i);
    }

    static std::string diskPath(const std::string& share, int i)
    {
        return rooted("/vol1") + sharePath(share, i);
    }

    static Json::Value entry(const std::string& share, int i)
    {
        return folderEntry(sharePath(share, i));
    }

    // Each apply's log lines on their own; the events stay for the whole test.
    int apply(const Json::Value& newList, const Json::Value& changed)
    {
        testsupport::clearSyslog();
        IndexFolderAction action;
        return action.onApply(newList, changed);
    }

    static std::vector<std::string> logTexts()
    {
        std::vector<std::string> texts;
        for (const auto& line : testsupport::syslogLines()) {
            texts.push_back(line.text);
        }
        return texts;
    }

    // How often each folder's "-A" ran since the test began.
    static std::map<std::string, int> addRuns()
    {
        std::map<std::string, int> runs;
        const std::string prefix = "DORVUExec " + testsupport::indexerToolPath() + " -A ";
        for (const std::string& event : testsupport::eventsStartingWith({prefix})) {
            const std::string rest = event.substr(prefix.size());
            ++runs[rest.substr(0, rest.find(' '))];
        }
        return runs;
    }

    static bool queued() { return testsupport::pathExists(owedQueuePath()); }
};

const char kUnfinished[] = "indexutils:481 ";

// Ten applies with a share that can never be stored: each stores its list and
// gives 0; every pair is told once, except the added folders of that share,
// which wait behind its bit. Once the share can be stored, the next apply
// sets the bit, tells what waited and leaves no queue.
TEST_F(OwedWorkTest, AShareThatCannotBeStoredNeverBlocksALaterApply)
{
    fakeplatform::failShareSet("pub", 0x1C);
    Json::Value list;
    for (int i = 0; i < kFolders; ++i) {
        list = listOf(entry("docs", i), entry("pub", i));
        ASSERT_EQ(apply(list, list), 0) << "apply " << i;
        EXPECT_EQ(IndexFolderConfOpen(), list) << "apply " << i;
        EXPECT_THAT(logTexts(), Contains("indexutils:435 VELKShareSet failed[1C]")) << i;
        EXPECT_THAT(logTexts(), Contains(HasSubstr(kUnfinished))) << i;
    }
    // A docs folder is owed a pair when it is added and another when it is
    // deleted by the next apply: each is told once.
    const auto told = addRuns();
    for (int i = 0; i < kFolders; ++i) {
        const int owed = i + 1 < kFolders ? 2 : 1;
        EXPECT_EQ(told.count(diskPath("docs", i)) ? told.at(diskPath("docs", i)) : 0, owed) << i;
        EXPECT_EQ(told.count(diskPath("pub", i)), 0u) << "pub's folders wait for its bit";
    }
    EXPECT_TRUE(queued());

    fakeplatform::storeShareAgain("pub");
    ASSERT_EQ(apply(list, kNone), 0);
    EXPECT_EQ(fakeplatform::shareStatus("pub"), 0x20u);
    const auto after = addRuns();
    for (int i = 0; i < kFolders; ++i) {
        EXPECT_EQ(after.count(diskPath("pub", i)) ? after.at(diskPath("pub", i)) : 0, 1) << i;
    }
    EXPECT_THAT(logTexts(), Not(Contains(HasSubstr(kUnfinished))));
    EXPECT_FALSE(queued());
}

TEST_F(OwedWorkTest, EmptyingTheListWorksWhileAShareCannotBeStored)
{
    fakeplatform::addShare("pub", rooted("/vol1/pub"), 0x20);
    testsupport::writeFile(testsupport::confPath(), listOf(entry("pub", 0)).toStyledString());
    fakeplatform::failShareSet("pub", 0x1C);

    EXPECT_EQ(apply(kNone, kNone), 0);

    EXPECT_FALSE(testsupport::pathExists(testsupport::confPath()));
    EXPECT_THAT(logTexts(), Contains("indexutils:447 VELKShareSet failed[1C]"));
    EXPECT_EQ(addRuns(), (std::map<std::string, int>{{diskPath("pub", 0), 1}}));
    EXPECT_EQ(RecoverIndexFolderApply(), 1) << "the bit is still owed";
    fakeplatform::storeShareAgain("pub");
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_EQ(fakeplatform::shareStatus("pub"), 0x00u);
}

// While the share database cannot be opened no bit can be brought in step:
// every added folder waits behind the bit step, and every apply still stores
// its list.
TEST_F(OwedWorkTest, AShareDatabaseThatCannotBeOpenedNeverBlocksALaterApply)
{
    fakeplatform::failShareDBOpen(0x42);
    Json::Value list;
    for (int i = 0; i < 3; ++i) {
        list = listOf(entry("docs", i));
        ASSERT_EQ(apply(list, list), 0) << "apply " << i;
        EXPECT_EQ(IndexFolderConfOpen(), list);
        EXPECT_THAT(logTexts(), Contains("indexutils:409 [42]VELKShareDBOpenFile failed"));
    }
    EXPECT_THAT(addRuns(), IsEmpty());

    fakeplatform::openShareDBAgain();
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_EQ(fakeplatform::shareStatus("docs"), 0x20u);
    EXPECT_EQ(addRuns(),
              (std::map<std::string, int>{
                  {diskPath("docs", 0), 1}, {diskPath("docs", 1), 1}, {diskPath("docs", 2), 1}}));
    EXPECT_FALSE(queued());
}

// ---- The result --------------------------------------------------------

struct ResultCase {
    const char* name;
    void (*arrange)();
    int result;
    bool stored;
    bool owed;  // 481 logged, and a recovery afterwards finishes the work
};

void refuseTheStore()
{
    // A directory in the temporary file's place: the list cannot be written.
    testsupport::makeDirs(testsupport::confTempPath());
}

void refuseTheShareStore()
{
    fakeplatform::failShareSet("docs", 0x51);
}

void failTheAddRun()
{
    fakeplatform::failIndexerRun("-A", rooted("/vol1/docs/f1"), 0x1007F);
}

const ResultCase kResultCases[] = {
    {"StoreRefused", refuseTheStore, 1, false, false},
    {"ShareStoreFailed", refuseTheShareStore, 0, true, true},
    {"AddRunFailed", failTheAddRun, 0, true, true},
};

class OwedWorkResultTest : public OwedWorkTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(OwedWorkResultTest, OneMeansNotStoredAndNothingChanged)
{
    const Json::Value before = listOf(entry("docs", 0));
    testsupport::writeFile(testsupport::confPath(), before.toStyledString());
    const std::string bytesBefore = testsupport::readFile(testsupport::confPath());
    GetParam().arrange();
    const Json::Value list = listOf(entry("docs", 0), entry("docs", 1));

    ASSERT_EQ(apply(list, listOf(entry("docs", 1))), GetParam().result);

    if (!GetParam().stored) {
        EXPECT_EQ(testsupport::readFile(testsupport::confPath()), bytesBefore);
        EXPECT_THAT(testsupport::eventsStartingWith(
                        {"DORVUExec", "DORVUProcSignalByPidFile", "VELKShareSet"}),
                    IsEmpty());
        EXPECT_FALSE(queued());
        EXPECT_EQ(logTexts().back(), "indexutils:473 IndexFolderActionConfSave failed.");
        return;
    }
    EXPECT_EQ(IndexFolderConfOpen(), list);
    EXPECT_THAT(logTexts(), Contains(HasSubstr(kUnfinished)));
    EXPECT_THAT(logTexts(), Not(Contains(HasSubstr("indexutils:473"))));
    EXPECT_TRUE(queued()) << "the pair of /docs/f1 is owed";
    EXPECT_THAT(testsupport::readFile(owedQueuePath()), HasSubstr("\"/docs/f1\""));

    const uint32_t docsStatus = fakeplatform::shareStatus("docs");
    fakeplatform::reset();
    fakeplatform::addShare("docs", rooted("/vol1/docs"), docsStatus);
    testclock::advance(60);  // the first try again is due a minute later
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_EQ(addRuns(), (std::map<std::string, int>{{diskPath("docs", 1), 1}}));
    EXPECT_FALSE(queued());
}

INSTANTIATE_TEST_SUITE_P(Results, OwedWorkResultTest, ::testing::ValuesIn(kResultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The retry schedule -------------------------------------------------

// A folder whose "-A" is not carried out is tried again only once its next
// try is due, whatever platform answers: a burst of applies runs it once.
TEST_F(OwedWorkTest, ABurstOfAppliesTriesAFailingFolderOnce)
{
    testclock::freeze();
    fakeplatform::failIndexerRun("-A", diskPath("docs", 9), 0x1007F);
    Json::Value list = listOf(entry("docs", 9));
    ASSERT_EQ(apply(list, list), 0);
    for (int i = 0; i < 100; ++i) {
        list.append(entry("pub", i % kFolders));
        ASSERT_EQ(apply(list, listOf(entry("pub", i % kFolders))), 0);
    }
    EXPECT_EQ(addRuns()[diskPath("docs", 9)], 1);
    EXPECT_TRUE(queued());
    EXPECT_EQ(RecoverIndexFolderApply(), 1) << "a pair whose try is not due is still owed";
    EXPECT_EQ(addRuns()[diskPath("docs", 9)], 1);
}

// The tries follow the schedule (1 minute, 10 minutes, 1 hour, then every 6
// hours); the folder is given up once it has failed for 3 days and at least
// three times, with 487, and not a try before.
TEST_F(OwedWorkTest, TriesFollowTheScheduleAndTheFolderIsGivenUpAtItsAge)
{
    testclock::freeze();
    fakeplatform::failIndexerRun("-A", diskPath("docs", 9), 0x1007F);
    const Json::Value list = listOf(entry("docs", 9));
    ASSERT_EQ(apply(list, list), 0);
    const struct {
        time_t wait;
        int triesThen;
    } kSteps[] = {{59, 1}, {1, 2}, {599, 2}, {1, 3}, {3600, 4}, {6 * 3600 - 1, 4}, {1, 5}};
    for (const auto& step : kSteps) {
        testclock::advance(step.wait);
        EXPECT_EQ(RecoverIndexFolderApply(), 1);
        EXPECT_EQ(addRuns()[diskPath("docs", 9)], step.triesThen) << "after " << step.wait;
    }
    testsupport::clearSyslog();
    int tries = addRuns()[diskPath("docs", 9)];
    for (time_t waited = 0; queued() && waited < 4 * 24 * 3600; waited += 6 * 3600) {
        testclock::advance(6 * 3600);
        RecoverIndexFolderApply();
        ++tries;
        EXPECT_EQ(addRuns()[diskPath("docs", 9)], tries);
    }
    EXPECT_FALSE(queued());
    EXPECT_THAT(logTexts(), Contains(MatchesRegex("indexutils:487 the indexer failed on /docs/f9 "
                                                  "at [0-9]+ attempts; its runs are no longer "
                                                  "owed")));
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
}

// A tool that cannot start for a while (a volume mounted late) loses no
// work: once it starts again before the folder's age is up, the pair is
// done.
TEST_F(OwedWorkTest, AToolThatStartsAgainBeforeTheAgeLosesNothing)
{
    testclock::freeze();
    fakeplatform::failIndexerRun("-A", diskPath("docs", 9), 0x1007F);
    const Json::Value list = listOf(entry("docs", 9));
    ASSERT_EQ(apply(list, list), 0);
    for (int round = 0; round < 8; ++round) {
        testclock::advance(6 * 3600);
        EXPECT_EQ(RecoverIndexFolderApply(), 1);
    }
    fakeplatform::reset();
    fakeplatform::addShare("docs", rooted("/vol1/docs"));
    fakeplatform::addShare("pub", rooted("/vol1/pub"));
    testclock::advance(6 * 3600);
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_EQ(addRuns()[diskPath("docs", 9)], 1);
    EXPECT_FALSE(queued());
    EXPECT_THAT(logTexts(), Not(Contains(HasSubstr("indexutils:487"))));
}

// Values of a step line are clamped, and a step line that does not read is
// dropped alone, logged with its text: no value in one line sets the whole
// queue aside.
TEST_F(OwedWorkTest, AStepLineCannotBreakTheQueue)
{
    fakeplatform::failIndexerRun("-A", diskPath("docs", 1), 0x1007F);
    testsupport::writeFile(owedQueuePath(),
                           "{\"owedWork\":1,\"steps\":4}\n"
                           "[\"added\",\"/docs/f1\",2147483647]\n"
                           "[\"added\",\"/docs/f2\",1e400]\n"
                           "[\"added\",\"/docs/f3\",-5]\n"
                           "[\"updated\",\"/docs/f4\",18446744073709551615]\n");

    EXPECT_EQ(RecoverIndexFolderApply(), 0);

    EXPECT_THAT(logTexts(), Contains("indexutils:491 a step of " + owedQueuePath() +
                                     " does not read as one and is dropped: "
                                     "[\"added\",\"/docs/f2\",1e400]"));
    EXPECT_THAT(logTexts(), Contains("indexutils:487 the indexer failed on /docs/f1 at 1000 "
                                     "attempts; its runs are no longer owed"));
    EXPECT_EQ(addRuns(),
              (std::map<std::string, int>{
                  {diskPath("docs", 1), 1}, {diskPath("docs", 3), 1}, {diskPath("docs", 4), 1}}));
    EXPECT_FALSE(queued());
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath() + ".bad"));
}

// A queue an earlier release wrote (no ids, progress named by place) is read
// as it meant: the step its "done" record names is done, the others owed.
TEST_F(OwedWorkTest, AQueueOfAnEarlierReleaseKeepsItsProgress)
{
    testsupport::writeFile(owedQueuePath(),
                           "{\"owedWork\":1,\"steps\":4}\n"
                           "[\"deleted\",\"/docs/f1\",0]\n"
                           "[\"bits\"]\n"
                           "[\"added\",\"/docs/f2\",0]\n"
                           "[\"added\",\"/docs/f3\",0]\n"
                           "[\"run\",2,\"-A\",1,1767000000]\n"
                           "[\"done\",2]\n");

    EXPECT_EQ(RecoverIndexFolderApply(), 0);

    EXPECT_EQ(addRuns(),
              (std::map<std::string, int>{{diskPath("docs", 1), 1}, {diskPath("docs", 3), 1}}));
    EXPECT_FALSE(queued());
}

// ---- The list the bits follow -----------------------------------------

// A run of the indexer that saves another list: the bits follow the list
// stored at the end, not the one the apply stored.
TEST_F(OwedWorkTest, AListSavedDuringARunIsTheOneTheBitsFollow)
{
    const std::string saved = listOf(entry("pub", 0)).toStyledString();
    fakeplatform::setRunHook([&](const std::string& option, const std::string& path) {
        if (option == "-A" && path == diskPath("docs", 0)) {
            testsupport::writeFile(testsupport::confPath() + ".new", saved);
            rename((testsupport::confPath() + ".new").c_str(), testsupport::confPath().c_str());
        }
    });
    const Json::Value list = listOf(entry("docs", 0));

    ASSERT_EQ(apply(list, list), 0);

    EXPECT_EQ(fakeplatform::shareStatus("docs"), 0x00u);
    EXPECT_EQ(fakeplatform::shareStatus("pub"), 0x20u);
    EXPECT_FALSE(queued());
}

struct DamagedList {
    const char* name;
    void (*damage)();
    const char* reading;  // how the log line says it reads
};

const DamagedList kDamagedLists[] = {
    {"CutShort",
     [] { testsupport::writeFile(testsupport::confPath(), "[{\"path\": \"/docs/f0\"}, {\"pa"); },
     "damaged"},
    {"CutAfterAnEntry",
     [] { testsupport::writeFile(testsupport::confPath(), "[{\"path\": \"/docs/f0\"},"); },
     "damaged"},
    {"Garbage", [] { testsupport::writeFile(testsupport::confPath(), "\x01garbage]"); }, "damaged"},
    {"NotAList", [] { testsupport::writeFile(testsupport::confPath(), "{\"path\": 1}"); },
     "damaged"},
    {"Unreadable",
     [] {
         testsupport::removeTree(testsupport::confPath());
         testsupport::makeDirs(testsupport::confPath());
     },
     "unreadable"},
};

class DamagedListTest : public OwedWorkTest, public ::testing::WithParamInterface<DamagedList> {};

// Over a stored list that does not read whole, a recovery changes no bit,
// says why and gives 1; the runs it owes still run.
TEST_P(DamagedListTest, TheBitsAreLeftAloneAndTheOwedRunsStillRun)
{
    fakeplatform::addShare("docs", rooted("/vol1/docs"), 0x20);
    fakeplatform::addShare("pub", rooted("/vol1/pub"), 0x20);
    fakeplatform::failIndexerRun("-A", diskPath("docs", 1), 0x1007F);
    const Json::Value list = listOf(entry("docs", 0), entry("docs", 1), entry("pub", 0));
    ASSERT_EQ(apply(list, list), 0);
    ASSERT_TRUE(queued());
    GetParam().damage();
    fakeplatform::reset();
    fakeplatform::addShare("docs", rooted("/vol1/docs"), 0x20);
    fakeplatform::addShare("pub", rooted("/vol1/pub"), 0x20);
    testclock::advance(60);  // the first try again is due a minute later

    EXPECT_EQ(RecoverIndexFolderApply(), 1);

    EXPECT_THAT(testsupport::eventsStartingWith({"VELKShareSet"}), IsEmpty());
    EXPECT_EQ(fakeplatform::shareStatus("docs"), 0x20u);
    EXPECT_EQ(fakeplatform::shareStatus("pub"), 0x20u);
    EXPECT_THAT(logTexts(), Contains("indexutils:452 share index folder bits left as they are: " +
                                     testsupport::confPath() + " is " + GetParam().reading));
    EXPECT_EQ(addRuns(), (std::map<std::string, int>{{diskPath("docs", 1), 1}}));
    EXPECT_FALSE(queued()) << "the runs are done; the bits are owed by every recovery";
}

INSTANTIATE_TEST_SUITE_P(Lists, DamagedListTest, ::testing::ValuesIn(kDamagedLists),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// ---- The folder the indexer is given ------------------------------------

namespace {

// Replaces a folder with a link to a directory outside every share.
void swapForALinkOut(const std::string& folder)
{
    testsupport::makeDirs(rooted("/outside"));
    testsupport::removeTree(folder);
    ASSERT_EQ(symlink(rooted("/outside").c_str(), folder.c_str()), 0);
}

// Every run the indexer was given, with the path it resolved to then.
class ResolvedRuns {
public:
    void record(const std::string& option, const std::string& path)
    {
        char* real = realpath(path.c_str(), nullptr);
        runs_.push_back(option + " " + (real != nullptr ? real : path));
        free(real);
    }

    bool anyOutside(const std::string& inside) const
    {
        for (const std::string& run : runs_) {
            if (run.find(" " + inside + "/") == std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::string> runs_;
};

const char kSwapped[] = "indexutils:488 /docs/f0 is no longer the folder that was checked";

}  // namespace

// A folder replaced by a link that leads out while its "-D" runs: its "-A"
// is never started, the log says why, and the pair stays owed; an apply and
// a recovery alike.
TEST_F(OwedWorkTest, AFolderSwappedDuringItsRunsIsNotHandedOnToTheIndexer)
{
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery" : "apply");
        testsupport::removeTree(diskPath("docs", 0));
        testsupport::makeDirs(diskPath("docs", 0));
        testsupport::removeTree(testsupport::confPath());
        ResolvedRuns runs;
        fakeplatform::setRunHook([&](const std::string& option, const std::string& path) {
            runs.record(option, path);
            if (option == "-D" && path == diskPath("docs", 0)) {
                swapForALinkOut(path);
            }
        });
        const Json::Value list = listOf(entry("docs", 0), entry("docs", 1));
        if (recovery) {
            testsupport::writeFile(testsupport::confPath(), list.toStyledString());
            testsupport::writeFile(testsupport::confPath() + ".journal",
                                   R"({"deleted": [], "added": ["/docs/f0", "/docs/f1"],
                                       "updated": []})");
            testsupport::clearSyslog();
            EXPECT_EQ(RecoverIndexFolderApply(), 1);
        } else {
            EXPECT_EQ(apply(list, list), 0);
        }
        EXPECT_FALSE(runs.anyOutside(rooted("/vol1")));
        const std::string prefix = "DORVUExec " + testsupport::indexerToolPath() + " -A ";
        EXPECT_THAT(testsupport::eventsStartingWith({prefix + diskPath("docs", 0) + " "}),
                    IsEmpty());
        EXPECT_THAT(logTexts(), Contains(HasSubstr(kSwapped)));
        EXPECT_THAT(testsupport::readFile(owedQueuePath()), HasSubstr("\"/docs/f0\""));
        testsupport::clearEvents();
        fakeplatform::setRunHook(nullptr);
        testsupport::removeTree(owedQueuePath());
    }
}

// A swap between the apply's check and the "-D": the check right before the
// run finds the folder outside the shares, and the indexer gets nothing.
TEST_F(OwedWorkTest, AFolderSwappedBeforeItsRunsIsNeverRun)
{
    ResolvedRuns runs;
    fakeplatform::setRunHook(
        [&](const std::string& option, const std::string& path) { runs.record(option, path); });
    fakeplatform::setSignalHook([] {
        if (!testsupport::pathExists(rooted("/outside"))) {
            swapForALinkOut(diskPath("docs", 0));
        }
    });
    const Json::Value list = listOf(entry("docs", 0), entry("docs", 1));

    EXPECT_EQ(apply(list, list), 0);

    EXPECT_FALSE(runs.anyOutside(rooted("/vol1")));
    EXPECT_THAT(testsupport::eventsStartingWith({"DORVUExec " + testsupport::indexerToolPath() +
                                                 " -D " + diskPath("docs", 0) + " "}),
                IsEmpty());
    EXPECT_THAT(logTexts(), Contains(HasSubstr(kSwapped)));
    EXPECT_TRUE(queued());
    // Each try counts on the schedule; once the folder has failed for long
    // enough and often enough, it is given up.
    testclock::advance(3 * 24 * 3600);
    EXPECT_EQ(RecoverIndexFolderApply(), 1);
    testclock::advance(6 * 3600);
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_FALSE(queued());
}

// Something thrown in the middle of the runs, after the list was stored
// (memory running out): the apply still tells that it stored its list with
// work owed, the steps it carried out so far with what came of them, and
// every step the queue still owes.
TEST_F(OwedWorkTest, AnApplyCutShortAfterItsStoreTellsItsStepsAndWhatIsStillOwed)
{
    fakeplatform::setRunHook([](const std::string& option, const std::string& path) {
        if (option == "-A" && path == diskPath("docs", 1)) {
            throw std::bad_alloc();
        }
    });
    const Json::Value list = listOf(entry("docs", 0), entry("docs", 1), entry("docs", 2));
    IndexFolderAction action;
    const ApplyOutcome outcome = applyIndexFolders(action, Json::Value(list), Json::Value(list),
                                                   nullptr, nullptr, ApplyTelling::Everything);
    fakeplatform::setRunHook(nullptr);

    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.stored);
    EXPECT_TRUE(outcome.workOwed);
    const auto line = [](StepKind kind, const std::string& path, StepResult result) {
        return std::to_string(static_cast<int>(kind)) + " " + path + " " +
               std::to_string(static_cast<int>(result));
    };
    const auto told = [&line, &outcome, &action](const std::vector<AccountedStep>& steps) {
        std::vector<std::string> lines;
        for (const AccountedStep& step : steps) {
            lines.push_back(
                line(step.kind, std::string(outcome.steps.pathOf(step, action)), step.result));
        }
        return lines;
    };
    EXPECT_EQ(told(outcome.steps.carriedOut),
              (std::vector<std::string>{line(StepKind::Bits, "", StepResult::Done),
                                        line(StepKind::Added, "/docs/f0", StepResult::Done),
                                        line(StepKind::Added, "/docs/f1", StepResult::StillOwed)}));
    EXPECT_EQ(told(outcome.steps.leftOwed),
              (std::vector<std::string>{line(StepKind::Added, "/docs/f1", StepResult::StillOwed),
                                        line(StepKind::Added, "/docs/f2", StepResult::StillOwed)}));
    // The runs that started are told, their disk paths rebuilt: both of
    // f0's, and both of f1's, whose "-A" the cut came in.
    std::vector<std::string> runs;
    for (const AccountedStep& step : outcome.steps.carriedOut) {
        outcome.steps.visitRuns(step, outcome.steps.pathOf(step, action),
                                [&runs](const IndexerRun& run) {
                                    runs.push_back(std::string(run.option) + " " + run.diskPath);
                                });
    }
    EXPECT_EQ(runs,
              (std::vector<std::string>{"-D " + diskPath("docs", 0), "-A " + diskPath("docs", 0),
                                        "-D " + diskPath("docs", 1), "-A " + diskPath("docs", 1)}));
    // What the account tells owed is what the queue on file owes.
    const std::string queue = testsupport::readFile(owedQueuePath());
    EXPECT_THAT(queue, HasSubstr("\"/docs/f1\""));
    EXPECT_THAT(queue, HasSubstr("\"/docs/f2\""));
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_EQ(addRuns()[diskPath("docs", 1)], 2);
    EXPECT_EQ(addRuns()[diskPath("docs", 2)], 1);
}
