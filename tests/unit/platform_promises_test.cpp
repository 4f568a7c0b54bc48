// SPDX-License-Identifier: MIT
// The README's promises, held over every platform of the table the
// platform's contract allows (support/platform_variants.h): how DORVUExec of
// the indexer answers (waits with 0 on success, returns at once, returns a
// pid, always 0, always -1) times what DORVUErrGet gives after a failed
// share look-up (ENOENT, a device's own 0x1A00, no code, a stale 0x1404).
// Each case looks at the stored list, the runs made for each folder, the
// queue of owed work left and what it holds, the results of onApply and
// RecoverIndexFolderApply, and the log lines.
//
// Where a promise cannot hold on a row, the test says so and holds what the
// library does there instead:
//   - "returns at once": a pair is done once its "-A" has started; an apply
//     may end with nothing owed while the indexer still works, and the runs
//     of one folder owed by two applies in a row may overlap;
//   - "always 0": a run that failed is not seen, and counts as done;
//   - "always -1": no pair is ever done; a folder is tried at its due times
//     (never at every apply), and given up with 487 after three days.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply/apply_plan.h"
#include "apply/apply_recovery.h"
#include "support/json_test_helpers.h"
#include "support/platform_variant_test.h"
#include "support/settable_clock.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"
#include "support/three_share_device.h"

using namespace VELKIndexUtils;
using testsupport::ErrCodeVariant;
using testsupport::ExecVariant;
using testsupport::folderEntry;
using testsupport::PlatformVariant;
using testsupport::rooted;
using threeshares::diskPathOf;
using threeshares::listOfPaths;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

constexpr uint32_t kBit = 0x20;
// The code a failed "-A" leaves where the platform sets one: an exit
// status of 127 as the stand-in tells it.
constexpr int kRunFailedCode = 0x1007F;
constexpr time_t kHour = 3600;
constexpr time_t kThreeDays = 3 * 24 * kHour;

const Json::Value kNone(Json::arrayValue);

using Lines = std::vector<std::string>;

// ---- The device --------------------------------------------------------

const std::vector<std::string> kFolders = {"/docs/a",  "/docs/b",  "/docs/c", "/docs/d",
                                           "/films/f", "/films/g", "/pics/p"};

std::string owedQueuePath()
{
    return testsupport::confPath() + ".owed";
}

std::string hex(unsigned code)
{
    char text[16];
    snprintf(text, sizeof text, "%X", code);
    return text;
}

// ---- What the rows do --------------------------------------------------

// A run that worked is reported as carried out: DORVUExec gives no negative
// value for it.
bool workingRunsCarriedOut(const PlatformVariant& row)
{
    return row.exec != ExecVariant::AlwaysMinusOne;
}

// A run that failed is reported as not carried out.
bool failedRunsSeen(const PlatformVariant& row)
{
    return row.exec != ExecVariant::AlwaysZero;
}

// The code DORVUErrGet gives after a failed look-up of a share, where the
// row's stale code has been replaced by `left` (a code an earlier failure
// left), or 0 to keep the row's own.
unsigned lookUpCode(const PlatformVariant& row, unsigned left)
{
    switch (row.errCode) {
        case ErrCodeVariant::Enoent: return ENOENT;
        case ErrCodeVariant::DeviceCode: return testsupport::kDeviceNoSuchShareCode;
        case ErrCodeVariant::NoCode: return 0;
        case ErrCodeVariant::StaleCode: return left != 0 ? left : testsupport::kStaleErrorCode;
    }
    return 0;
}

unsigned lookUpCode(const PlatformVariant& row)
{
    return lookUpCode(row, 0);
}

// The code DORVUErrGet gives when nothing failed since the test began.
unsigned codeLeftAtStart(const PlatformVariant& row)
{
    return row.errCode == ErrCodeVariant::StaleCode ? testsupport::kStaleErrorCode : 0;
}

// The code DORVUErrGet gives after a failed run of the indexer.
unsigned runFailureCode(const PlatformVariant& row)
{
    return row.errCode == ErrCodeVariant::NoCode ? 0 : kRunFailedCode;
}

// ---- Log lines ----------------------------------------------------------

std::string workOwedLine()
{
    return "indexutils:481 IndexFolderAction stopped after the store; the work it owes is kept "
           "in " +
           owedQueuePath();
}

std::string indexerFailedLine(int folders, const std::string& first, unsigned code)
{
    return "indexutils:486 the indexer failed on " + std::to_string(folders) +
           " folder(s), first on " + first + " [" + hex(code) + "]; their runs stay owed";
}

std::string givenUpLine(const std::string& path, int attempts)
{
    return "indexutils:487 the indexer failed on " + path + " at " + std::to_string(attempts) +
           " attempts; its runs are no longer owed";
}

std::string cannotCheckLine(const std::string& path, unsigned code)
{
    const std::string reason =
        code == 0 ? "VELKShareGet gave no usable answer" : "VELKShareGet failed[" + hex(code) + "]";
    return "indexutils:466 cannot check the folder of " + path + " now, reason=" + reason;
}

const char kNothingStoredLine[] = "indexutils:473 IndexFolderActionConfSave failed.";

// ---- The queue of owed work ---------------------------------------------

// What the queue file holds, read by its documented format with its
// progress records applied: "bits", or "<section> <path> <failed tries>",
// for each step not done, in file order; empty when there is no file.
std::vector<std::string> owedSteps()
{
    if (!testsupport::pathExists(owedQueuePath())) {
        return {};
    }
    struct Step {
        std::string text;  // "bits", or section and path
        Json::Int64 tries = 0;
        bool done = false;
    };
    std::vector<Step> steps;
    std::map<Json::UInt64, size_t> placeOf;  // step id -> its place
    std::istringstream lines(testsupport::readFile(owedQueuePath()));
    std::string line;
    Json::Value header;
    if (!std::getline(lines, line) || !Json::Reader().parse(line, header, false) ||
        !header.isObject() || !header["steps"].isUInt()) {
        return {"no header: " + line};
    }
    const Json::UInt count = header["steps"].asUInt();
    while (std::getline(lines, line)) {
        Json::Value value;
        if (!Json::Reader().parse(line, value, false) || !value.isArray() || value.empty() ||
            !value[0].isString()) {
            continue;  // a record torn by a crash counts for nothing
        }
        const std::string kind = value[0].asString();
        if (steps.size() < count) {
            steps.push_back({kind == "bits" ? kind : kind + " " + value[1].asString(),
                             kind == "bits" ? 0 : value[2].asInt64()});
            continue;
        }
        const auto byId = [&](const Json::Value& id) -> Step* {
            const auto found = placeOf.find(id.asUInt64());
            return found == placeOf.end() ? nullptr : &steps[found->second];
        };
        if (kind == "step" && value.size() == 6 && value[1].asUInt64() < steps.size()) {
            placeOf[value[2].asUInt64()] = static_cast<size_t>(value[1].asUInt64());
        } else if (kind == "finished" && value.size() == 2 && byId(value[1])) {
            byId(value[1])->done = true;
        } else if (kind == "tried" && value.size() == 5 && byId(value[1])) {
            byId(value[1])->tries = value[2].asInt64();
        } else if (kind == "done" && value.size() == 2 && value[1].asUInt64() < steps.size()) {
            steps[value[1].asUInt64()].done = true;
        }
    }
    std::vector<std::string> owed;
    for (const Step& step : steps) {
        if (!step.done) {
            owed.push_back(step.text == "bits" ? step.text
                                               : step.text + " " + std::to_string(step.tries));
        }
    }
    return owed;
}

// "added <path> <tries>" for each folder: what the queue holds for them.
std::vector<std::string> owedAdded(const std::vector<std::string>& folders, int tries)
{
    std::vector<std::string> owed;
    for (const std::string& folder : folders) {
        owed.push_back("added " + folder + " " + std::to_string(tries));
    }
    return owed;
}

// ---- The fixture --------------------------------------------------------

using RunCounts = std::map<std::string, int>;

// The device: docs and pics known with their bit set, films only where a
// test makes it known; every folder on disk. The fake answers as a row of
// the table says (layOut).
class PromisesDevice : public testsupport::FakePlatformTest {
protected:
    static void layOut(const PlatformVariant& row)
    {
        fakeplatform::usePlatform(row);
        threeshares::makeFolders(kFolders);
        fakeplatform::addShare("docs", threeshares::locationOf("docs"), kBit);
        fakeplatform::addShare("pics", threeshares::locationOf("pics"), kBit);
    }

    static void knowFilms()
    {
        fakeplatform::addShare("films", threeshares::locationOf("films"), kBit);
    }

    static void store(const Json::Value& list)
    {
        testsupport::writeFile(testsupport::confPath(), list.toStyledString());
    }

    static Json::Value stored()
    {
        if (!testsupport::pathExists(testsupport::confPath())) {
            return kNone;
        }
        return testsupport::parseJson(testsupport::readFile(testsupport::confPath()));
    }

    // Each call's log lines on their own; the runs count over the whole
    // test. Tools that returned at once end right after the call.
    static int apply(const Json::Value& newList, const Json::Value& changed)
    {
        testsupport::clearSyslog();
        IndexFolderAction action;
        const int result = action.onApply(newList, changed);
        fakeplatform::finishDetachedRuns();
        return result;
    }

    // The same apply, as onApply does it, with its account of the steps.
    static ApplyOutcome applyTelling(const Json::Value& newList, const Json::Value& changed)
    {
        testsupport::clearSyslog();
        IndexFolderAction action;
        ApplyOutcome outcome = applyIndexFolders(action, Json::Value(newList), Json::Value(changed),
                                                 nullptr, nullptr, ApplyTelling::Everything);
        fakeplatform::finishDetachedRuns();
        return outcome;
    }

    static int recover()
    {
        testsupport::clearSyslog();
        const int result = RecoverIndexFolderApply();
        fakeplatform::finishDetachedRuns();
        return result;
    }

    // The same recovery, with its account.
    static RecoveryAccount recoverTelling()
    {
        testsupport::clearSyslog();
        RecoveryAccount account = recoverIndexFolderApplyTelling();
        fakeplatform::finishDetachedRuns();
        return account;
    }

    // The indexer runs started since the test began, per option and folder:
    // "-A /docs/b" -> 1.
    static RunCounts runs()
    {
        RunCounts counts;
        for (const std::string& run : fakeplatform::indexerRuns()) {
            ++counts[shownRun(run)];
        }
        return counts;
    }

    // "-A /docs/b -P media" on its disk path, as "-A /docs/b".
    static std::string shownRun(const std::string& run)
    {
        for (const std::string& folder : kFolders) {
            for (const char* option : {"-D", "-A"}) {
                if (run == std::string(option) + " " + diskPathOf(folder) + " -P media") {
                    return std::string(option) + " " + folder;
                }
            }
        }
        return run;
    }

    static RunCounts pairOf(const std::vector<std::string>& folders, int times = 1)
    {
        RunCounts counts;
        for (const std::string& folder : folders) {
            counts["-D " + folder] = times;
            counts["-A " + folder] = times;
        }
        return counts;
    }

    static std::vector<std::string> logTexts() { return testsupport::syslogTexts(); }

    static bool queued() { return testsupport::pathExists(owedQueuePath()); }
};

// Once for each row of the table.
class PlatformPromisesTest : public PromisesDevice,
                             public ::testing::WithParamInterface<PlatformVariant> {
protected:
    void SetUp() override
    {
        PromisesDevice::SetUp();
        layOut(platform());
    }

    const PlatformVariant& platform() const { return GetParam(); }
};

// ---- A deleted share ---------------------------------------------------

// films is gone: the fake does not know it. Its stored entry is dropped
// whatever code the failed look-up leaves, and owes no runs: there is no
// folder to tell the indexer of.
TEST_P(PlatformPromisesTest, AStoredEntryOfADeletedShareIsDroppedWithoutRuns)
{
    const Json::Value list = listOfPaths({"/docs/a", "/films/f", "/pics/p"});
    store(list);

    EXPECT_EQ(apply(list, kNone), 0);

    EXPECT_EQ(stored(), listOfPaths({"/docs/a", "/pics/p"}));
    EXPECT_THAT(runs(), IsEmpty());
    EXPECT_THAT(owedSteps(), IsEmpty());
    EXPECT_FALSE(queued());
    EXPECT_THAT(logTexts(), IsEmpty());
    EXPECT_EQ(recover(), 0);
    EXPECT_THAT(runs(), IsEmpty());
}

// A new entry of a share that is gone is dropped and the rest stored; the
// added folder beside it gets its pair.
TEST_P(PlatformPromisesTest, ANewEntryOfADeletedShareIsDroppedAndTheRestStored)
{
    store(listOfPaths({"/docs/a", "/pics/p"}));

    EXPECT_EQ(apply(listOfPaths({"/docs/a", "/films/g", "/pics/p", "/docs/b"}),
                    listOfPaths({"/films/g", "/docs/b"})),
              0);

    EXPECT_EQ(stored(), listOfPaths({"/docs/a", "/pics/p", "/docs/b"}));
    EXPECT_EQ(runs(), pairOf({"/docs/b"}));
    if (workingRunsCarriedOut(platform())) {
        EXPECT_THAT(owedSteps(), IsEmpty());
        EXPECT_FALSE(queued());
        EXPECT_THAT(logTexts(), IsEmpty());
        EXPECT_EQ(recover(), 0);
    } else {
        // "always -1": the "-A" reads as not carried out. DORVUExec sets no
        // code, so 486 shows what the look-up of films left.
        EXPECT_EQ(owedSteps(), (Lines{"added /docs/b 1"}));
        EXPECT_EQ(logTexts(),
                  (Lines{indexerFailedLine(1, "/docs/b", lookUpCode(platform())), workOwedLine()}));
        EXPECT_EQ(recover(), 1) << "its next try is not due";
    }
    EXPECT_EQ(runs(), pairOf({"/docs/b"}));
}

// The code the library's own failed run left is stale at the next apply's
// look-up of a deleted share: the share still counts as gone on every row.
TEST_P(PlatformPromisesTest, ACodeLeftByAFailedRunDoesNotKeepADeletedShare)
{
    fakeplatform::failIndexerRun("-A", diskPathOf("/docs/b"), kRunFailedCode);
    store(listOfPaths({"/docs/a"}));
    ASSERT_EQ(apply(listOfPaths({"/docs/a", "/docs/b"}), listOfPaths({"/docs/b"})), 0);
    // A list stored when films was there (a backup put back) holds its entry.
    const Json::Value list = listOfPaths({"/docs/a", "/docs/b", "/films/f"});
    store(list);
    testsupport::clearEvents();

    EXPECT_EQ(apply(list, kNone), 0);

    EXPECT_EQ(stored(), listOfPaths({"/docs/a", "/docs/b"}));
    const std::vector<std::string> events = testsupport::events();
    const auto lookUp = std::find(events.begin(), events.end(), "VELKShareGet films -> -1");
    ASSERT_TRUE(lookUp != events.end() && lookUp + 1 != events.end());
    const unsigned left = failedRunsSeen(platform()) ? kRunFailedCode : 0;
    EXPECT_EQ(*(lookUp + 1), "DORVUErrGet -> 0x" + hex(lookUpCode(platform(), left)));
    EXPECT_THAT(runs(), IsEmpty()) << "films owes none, and the try of /docs/b is not due";
    if (failedRunsSeen(platform())) {
        EXPECT_EQ(owedSteps(), (Lines{"added /docs/b 1"}));
        EXPECT_EQ(logTexts(), (Lines{workOwedLine()}));
        EXPECT_EQ(recover(), 1);
    } else {
        // "always 0": the failed run counted as done.
        EXPECT_FALSE(queued());
        EXPECT_THAT(logTexts(), IsEmpty());
        EXPECT_EQ(recover(), 0);
    }
}

// ---- Walks of the share database cut short ------------------------------

struct CutCase {
    const char* name;
    size_t firstCutWalk;
    size_t lastCutWalk;               // 0: every walk from the first on
    std::vector<std::string> shares;  // the list's shares, in this order
    // films counts as "cannot tell" at its look-up. False where the walks
    // show their break only later: see below.
    bool filmsInDoubt;
};

// films is in the database (the walk lists docs, films, pics), its look-up
// fails, and walks break after docs with a read error:
//   - the first walk alone: the second lists films, and they disagree;
//   - every walk, after pics was looked up: the walk misses a share the
//     service gave;
//   - every walk, with pics looked up after films: when films is judged,
//     nothing shows the break yet; pics, given later and missing from the
//     walks, shows it, the absence of films is withdrawn and the apply
//     changes nothing. Only a break before shares whose look-ups all fail
//     stays unseen (the README says so).
const CutCase kCuts[] = {
    {"FirstWalkCut", 1, 1, {"docs", "films", "pics"}, true},
    {"EveryWalkCutAfterAShareGiven", 1, 0, {"pics", "docs", "films"}, true},
    {"EveryWalkCutBeforeTheSharesAskedLater", 1, 0, {"docs", "films", "pics"}, false},
};

void PrintTo(const CutCase& cut, std::ostream* out)
{
    *out << cut.name;
}

class CutWalkPromisesTest
    : public PromisesDevice,
      public ::testing::WithParamInterface<std::tuple<CutCase, PlatformVariant>> {
protected:
    void SetUp() override
    {
        PromisesDevice::SetUp();
        layOut(row());
        knowFilms();  // walked after docs and before pics
        fakeplatform::failShareGet("films");
        fakeplatform::cutWalks(1, cut().firstCutWalk, cut().lastCutWalk, kWalkCutCode);
    }

    const CutCase& cut() const { return std::get<0>(GetParam()); }
    const PlatformVariant& row() const { return std::get<1>(GetParam()); }

    // The case's shares in its order, films with `filmsFolder` (none when
    // empty).
    Json::Value listWith(const std::string& filmsFolder) const
    {
        std::vector<std::string> paths;
        for (const std::string& share : cut().shares) {
            if (share != "films") {
                paths.push_back(share == "docs" ? "/docs/a" : "/pics/p");
            } else if (!filmsFolder.empty()) {
                paths.push_back(filmsFolder);
            }
        }
        return listOfPaths(paths);
    }

    static constexpr int kWalkCutCode = 5;  // EIO, as a read error leaves it
};

TEST_P(CutWalkPromisesTest, KeepsTheStoredEntryOfTheShareAfterTheBreak)
{
    store(listWith("/films/f"));
    Json::Value list = listWith("/films/f");
    list.append(folderEntry("/docs/b"));

    const std::string before = testsupport::readFile(testsupport::confPath());
    const int result = apply(list, listOfPaths({"/docs/b"}));
    if (!cut().filmsInDoubt) {
        // pics, given after the walks, is not in them: they were cut short,
        // films' absence is withdrawn, and the apply changes nothing.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(testsupport::readFile(testsupport::confPath()), before);
        EXPECT_THAT(runs(), IsEmpty());
        EXPECT_EQ(logTexts(),
                  (Lines{cannotCheckLine("/films", lookUpCode(row())), kNothingStoredLine}));
        return;
    }
    EXPECT_EQ(result, 0);
    Json::Value kept = listWith("/films/f");
    kept.append(folderEntry("/docs/b"));
    EXPECT_EQ(stored(), kept);
    EXPECT_EQ(runs(), pairOf({"/docs/b"})) << "a share counted as gone owes no runs";
    if (workingRunsCarriedOut(row())) {
        EXPECT_FALSE(queued());
        EXPECT_THAT(logTexts(), IsEmpty());
        EXPECT_EQ(recover(), 0);
    } else {
        // The code the cut walk left is the one 486 shows.
        const unsigned code = row().errCode == ErrCodeVariant::NoCode ? 0 : kWalkCutCode;
        EXPECT_EQ(owedSteps(), owedAdded({"/docs/b"}, 1));
        EXPECT_EQ(logTexts(), (Lines{indexerFailedLine(1, "/docs/b", code), workOwedLine()}));
        EXPECT_EQ(recover(), 1);
    }
    EXPECT_EQ(stored(), kept);
}

TEST_P(CutWalkPromisesTest, FailsAnApplyThatAddsAFolderInTheShareAfterTheBreak)
{
    store(listWith(""));
    const std::string before = testsupport::readFile(testsupport::confPath());

    const int result = apply(listWith("/films/g"), listOfPaths({"/films/g"}));

    EXPECT_EQ(testsupport::readFile(testsupport::confPath()), before);
    EXPECT_THAT(runs(), IsEmpty());
    EXPECT_FALSE(queued());
    EXPECT_EQ(result, 1);
    EXPECT_THAT(testsupport::eventsStartingWith({"VELKShareSet", "DORVUProcSignalByPidFile"}),
                IsEmpty());
    // Withdrawn once pics showed the break, the absence names the share.
    EXPECT_EQ(logTexts(),
              (Lines{cannotCheckLine(cut().filmsInDoubt ? "/films/g" : "/films", lookUpCode(row())),
                     kNothingStoredLine}));
}

// ---- 1 means nothing stored ---------------------------------------------

// An apply refused at its store leaves the list, the queue an earlier apply
// left and every share as they were, and runs nothing, on every row.
TEST_P(PlatformPromisesTest, OneFromAnApplyMeansNothingStored)
{
    // An earlier apply left /docs/b owed: docs could not be stored, and its
    // added folders wait behind its bit.
    fakeplatform::addShare("docs", threeshares::locationOf("docs"), 0);
    fakeplatform::failShareSet("docs", 0x1C);
    store(listOfPaths({"/pics/p"}));
    ASSERT_EQ(apply(listOfPaths({"/pics/p", "/docs/b"}), listOfPaths({"/docs/b"})), 0);
    fakeplatform::storeShareAgain("docs");
    const std::vector<std::string> owedBefore = owedSteps();
    ASSERT_EQ(owedBefore, (Lines{"bits", "added /docs/b 0"}));
    const std::string listBefore = testsupport::readFile(testsupport::confPath());
    testsupport::clearEvents();
    testsupport::makeDirs(testsupport::confTempPath());  // the list cannot be written

    EXPECT_EQ(apply(listOfPaths({"/pics/p", "/docs/b", "/docs/c"}), listOfPaths({"/docs/c"})), 1);

    EXPECT_EQ(testsupport::readFile(testsupport::confPath()), listBefore);
    EXPECT_EQ(owedSteps(), owedBefore);
    EXPECT_THAT(runs(), IsEmpty());
    EXPECT_THAT(testsupport::eventsStartingWith({"VELKShareSet", "DORVUProcSignalByPidFile"}),
                IsEmpty());
    EXPECT_EQ(fakeplatform::shareStatus("docs"), 0u);
    // The open's flags are the C library's numbers: left out.
    EXPECT_THAT(
        logTexts(),
        ElementsAre(AllOf(StartsWith("indexutils:221 open(" + testsupport::confTempPath() + ", "),
                          EndsWith(") failed, reason=File exists\n")),
                    kNothingStoredLine));
}

// ---- Runs that fail ------------------------------------------------------

// /docs/b's "-A" fails at every try (the tool cannot be started), /docs/c's
// works. Where the failure is seen, /docs/b stays owed, is not tried by a
// burst of applies, is tried once its try is due and is given up with 487
// after three days; recovery gives 1 until then and 0 after.
TEST_P(PlatformPromisesTest, ARunThatAlwaysFailsIsTriedWhenDueAndGivenUp)
{
    fakeplatform::failIndexerRun("-A", diskPathOf("/docs/b"), kRunFailedCode);
    store(listOfPaths({"/docs/a"}));
    const Json::Value list = listOfPaths({"/docs/a", "/docs/b", "/docs/c"});

    EXPECT_EQ(apply(list, listOfPaths({"/docs/b", "/docs/c"})), 0);

    EXPECT_EQ(stored(), list);
    EXPECT_EQ(runs(), pairOf({"/docs/b", "/docs/c"}));
    if (!failedRunsSeen(platform())) {
        // "always 0": the failure is not seen; /docs/b counts as done.
        EXPECT_FALSE(queued());
        EXPECT_THAT(logTexts(), IsEmpty());
        EXPECT_EQ(recover(), 0);
        return;
    }
    const bool cDone = workingRunsCarriedOut(platform());
    EXPECT_EQ(owedSteps(), owedAdded(cDone ? Lines{"/docs/b"} : Lines{"/docs/b", "/docs/c"}, 1));
    EXPECT_EQ(logTexts(),
              (Lines{indexerFailedLine(cDone ? 1 : 2, "/docs/b", runFailureCode(platform())),
                     workOwedLine()}));

    // A burst of applies and recoveries: no try is due.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(i % 2 == 0 ? apply(list, kNone) : recover(), i % 2 == 0 ? 0 : 1) << i;
        EXPECT_EQ(logTexts(), i % 2 == 0 ? Lines{workOwedLine()} : Lines{}) << i;
    }
    EXPECT_EQ(runs(), pairOf({"/docs/b", "/docs/c"}));

    testclock::advance(60);
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(runs()["-A /docs/b"], 2);
    EXPECT_EQ(runs()["-A /docs/c"], cDone ? 1 : 2);
    EXPECT_EQ(owedSteps(), owedAdded(cDone ? Lines{"/docs/b"} : Lines{"/docs/b", "/docs/c"}, 2));

    time_t waited = 60;
    int tries = 2;
    while (queued() && waited <= kThreeDays + 6 * kHour) {
        testclock::advance(6 * kHour);
        waited += 6 * kHour;
        const int result = recover();
        ++tries;
        EXPECT_EQ(runs()["-A /docs/b"], tries);
        EXPECT_EQ(result, queued() ? 1 : 0) << "after " << waited << " s";
        if (!queued()) {
            EXPECT_GE(waited, kThreeDays) << "given up before three days";
            Lines expected = {givenUpLine("/docs/b", tries)};
            if (!cDone) {
                expected.push_back(givenUpLine("/docs/c", tries));
            }
            // The round's failures are told as well, as ever, with
            // "their runs stay owed".
            expected.push_back(
                indexerFailedLine(cDone ? 1 : 2, "/docs/b", runFailureCode(platform())));
            EXPECT_EQ(logTexts(), expected);
        }
    }
    EXPECT_FALSE(queued());
    EXPECT_EQ(recover(), 0);
}

// ---- Four applies, one folder each --------------------------------------

const std::vector<std::string> kFourFolders = {"/docs/a", "/docs/b", "/docs/c", "/docs/d"};

// Four applies, each adding one folder of docs (whose bit is clear at
// first) to the list the one before stored.
class FourApplies : public PromisesDevice {
protected:
    static void startClear() { fakeplatform::addShare("docs", threeshares::locationOf("docs"), 0); }

    // Where runs that work are reported carried out: each folder gets
    // exactly one pair over the four applies, whatever value DORVUExec
    // gives, and nothing stays owed.
    static void expectOnePairEach()
    {
        std::vector<std::string> folders;
        for (const std::string& folder : kFourFolders) {
            folders.push_back(folder);
            EXPECT_EQ(apply(listOfPaths(folders), listOfPaths({folder})), 0) << folder;
            EXPECT_EQ(stored(), listOfPaths(folders));
            EXPECT_EQ(runs(), pairOf(folders)) << "after adding " << folder;
            EXPECT_FALSE(queued()) << folder;
            EXPECT_THAT(logTexts(), IsEmpty()) << folder;
        }
        EXPECT_EQ(fakeplatform::shareStatus("docs"), kBit);
        EXPECT_EQ(recover(), 0);
        EXPECT_EQ(runs(), pairOf(folders));
    }

    // "always -1": no run ever reads as carried out. Each folder is tried
    // once at its apply and then once per due time, never at every apply;
    // no step is ever reported done; recovery gives 1 until the folders are
    // given up, and 0 after.
    static void expectTriedWhenDueAndNeverDone(const PlatformVariant& row)
    {
        const auto pairsDone = [](const StepAccount& account) {
            std::vector<StepId> done;
            for (const AccountedStep& step : account.carriedOut) {
                if (step.kind != StepKind::Bits && step.result == StepResult::Done) {
                    done.push_back(step.id);
                }
            }
            return done;
        };
        std::vector<std::string> folders;
        std::vector<std::string> owed;
        for (const std::string& folder : kFourFolders) {
            folders.push_back(folder);
            const ApplyOutcome outcome = applyTelling(listOfPaths(folders), listOfPaths({folder}));
            EXPECT_EQ(outcome.result, 0) << folder;
            EXPECT_TRUE(outcome.workOwed) << folder;
            EXPECT_THAT(pairsDone(outcome.steps), IsEmpty()) << folder;
            EXPECT_EQ(stored(), listOfPaths(folders));
            EXPECT_EQ(runs(), pairOf(folders)) << "after adding " << folder;
            owed.push_back("added " + folder + " 1");
            EXPECT_EQ(owedSteps(), owed);
            EXPECT_EQ(logTexts(),
                      (Lines{indexerFailedLine(1, folder, codeLeftAtStart(row)), workOwedLine()}));
        }
        // A burst of applies: no try is due.
        for (int i = 0; i < 10; ++i) {
            const ApplyOutcome outcome = applyTelling(listOfPaths(folders), kNone);
            EXPECT_EQ(outcome.result, 0);
            EXPECT_THAT(pairsDone(outcome.steps), IsEmpty());
            EXPECT_EQ(logTexts(), (Lines{workOwedLine()}));
        }
        EXPECT_EQ(runs(), pairOf(folders));
        EXPECT_EQ(owedSteps(), owed);

        int tries = 1;
        time_t waited = 0;
        for (time_t wait : {time_t{60}, time_t{0}, time_t{600}, 6 * kHour}) {
            testclock::advance(wait);
            waited += wait;
            const RecoveryAccount account = recoverTelling();
            tries += wait == 0 ? 0 : 1;
            EXPECT_EQ(account.result, 1) << "after " << waited << " s";
            EXPECT_THAT(account.foldersDone, IsEmpty());
            EXPECT_EQ(account.foldersStillOwed, folders);
            EXPECT_EQ(runs(), pairOf(folders, tries)) << "after " << waited << " s";
        }
        while (queued() && waited <= kThreeDays + 6 * kHour) {
            testclock::advance(6 * kHour);
            waited += 6 * kHour;
            const RecoveryAccount account = recoverTelling();
            ++tries;
            EXPECT_THAT(account.foldersDone, IsEmpty());
            EXPECT_EQ(runs(), pairOf(folders, tries)) << "after " << waited << " s";
            if (queued()) {
                EXPECT_EQ(account.result, 1);
                EXPECT_EQ(account.foldersStillOwed, folders);
                continue;
            }
            EXPECT_EQ(account.result, 0);
            EXPECT_GE(waited, kThreeDays) << "given up before three days";
            EXPECT_EQ(account.foldersGivenUp, folders);
            Lines expected;
            for (const std::string& folder : folders) {
                expected.push_back(givenUpLine(folder, tries));
            }
            // The round's failures are told as well, as ever.
            expected.push_back(indexerFailedLine(4, folders.front(), codeLeftAtStart(row)));
            EXPECT_EQ(logTexts(), expected);
        }
        EXPECT_FALSE(queued());
        EXPECT_EQ(recover(), 0);
    }
};

class FourAppliesTest : public FourApplies, public ::testing::WithParamInterface<PlatformVariant> {
protected:
    void SetUp() override
    {
        FourApplies::SetUp();
        layOut(GetParam());
        startClear();
    }
};

TEST_P(FourAppliesTest, RunEachFolderOnceWhereRunsAreCarriedOut)
{
    if (workingRunsCarriedOut(GetParam())) {
        expectOnePairEach();
    } else {
        expectTriedWhenDueAndNeverDone(GetParam());
    }
}

// The process ids a pid-returning DORVUExec may give: any positive value
// is a run carried out.
struct PidCase {
    const char* name;
    int first;
    int step;
};

const PidCase kPidCases[] = {
    {"Rising", 4242, 1},      // a new process each run
    {"AlwaysOne", 1, 0},      // the lowest pid there is, every time
    {"Largest", INT_MAX, 0},  // the largest positive result
};

void PrintTo(const PidCase& pids, std::ostream* out)
{
    *out << pids.name;
}

class ProcessIdTest : public FourApplies,
                      public ::testing::WithParamInterface<std::tuple<PidCase, PlatformVariant>> {
protected:
    void SetUp() override
    {
        FourApplies::SetUp();
        layOut(std::get<1>(GetParam()));
        fakeplatform::setExecPids(std::get<0>(GetParam()).first, std::get<0>(GetParam()).step);
        startClear();
    }
};

TEST_P(ProcessIdTest, RunEachFolderOnce)
{
    expectOnePairEach();
}

// ---- An apply cut short ---------------------------------------------------

// Memory runs out in the call that starts /docs/c's "-A", the second of
// three added folders: the apply still gives 0 (its list is stored), says
// that work is owed, and the queue keeps what was not done; a recovery
// finishes it where runs can be carried out.
TEST_P(PlatformPromisesTest, AnApplyCutShortInTheMiddleLeavesTheRestOwed)
{
    store(listOfPaths({"/docs/a"}));
    bool thrown = false;
    fakeplatform::setExecHook([&thrown](const std::string& option, const std::string& path) {
        if (!thrown && option == "-A" && path == diskPathOf("/docs/c")) {
            thrown = true;
            throw std::bad_alloc();
        }
    });
    const Json::Value list = listOfPaths({"/docs/a", "/docs/b", "/docs/c", "/docs/d"});

    EXPECT_EQ(apply(list, listOfPaths({"/docs/b", "/docs/c", "/docs/d"})), 0);

    EXPECT_TRUE(thrown);
    EXPECT_EQ(stored(), list);
    EXPECT_EQ(runs(), pairOf({"/docs/b", "/docs/c"}));
    EXPECT_EQ(logTexts(), (Lines{workOwedLine()}));
    const bool done = workingRunsCarriedOut(platform());
    Lines owed = owedAdded({"/docs/c", "/docs/d"}, 0);
    if (!done) {
        owed.insert(owed.begin(), "added /docs/b 1");
    }
    EXPECT_EQ(owedSteps(), owed);

    const int result = recover();

    RunCounts expected = pairOf({"/docs/b", "/docs/c", "/docs/d"});
    expected["-D /docs/c"] = expected["-A /docs/c"] = 2;
    EXPECT_EQ(runs(), expected);
    if (done) {
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(queued());
        EXPECT_THAT(logTexts(), IsEmpty());
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(owedSteps(), (Lines{"added /docs/b 1", "added /docs/c 1", "added /docs/d 1"}));
        EXPECT_EQ(logTexts(),
                  (Lines{indexerFailedLine(2, "/docs/c", codeLeftAtStart(platform()))}));
    }
}

// ---- Runs that overlap ----------------------------------------------------

// Two applies in a row owe /docs/b a pair each (added, then updated). Where
// DORVUExec waits, each run has ended before the next starts; where it
// returns at once, a pair counts as done while its runs still go on, and the
// second pair starts while the first is still going.
TEST_P(PlatformPromisesTest, RunsOfOneFolderOverlapOnlyWhereExecDoesNotWait)
{
    Lines timeline;
    fakeplatform::setExecHook([&timeline](const std::string& option, const std::string&) {
        timeline.push_back("start " + option);
    });
    fakeplatform::setRunHook([&timeline](const std::string& option, const std::string&) {
        timeline.push_back("end " + option);
    });
    store(listOfPaths({"/docs/a"}));
    const Json::Value added = listOfPaths({"/docs/a", "/docs/b"});
    Json::Value updated = added;
    updated[1]["name"] = "renamed";

    IndexFolderAction first;
    EXPECT_EQ(first.onApply(added, listOfPaths({"/docs/b"})), 0);
    if (platform().exec == ExecVariant::ReturnsAtOnce) {
        // Nothing is owed, yet the tool is still at work: a power cut now
        // would leave /docs/b without its runs, and nothing owing them.
        EXPECT_FALSE(queued());
        EXPECT_THAT(timeline, ElementsAre("start -D", "start -A"));
    } else {
        EXPECT_THAT(timeline, ElementsAre("start -D", "end -D", "start -A", "end -A"));
    }
    IndexFolderAction second;
    EXPECT_EQ(second.onApply(updated, testsupport::listOf(updated[1])), 0);
    fakeplatform::finishDetachedRuns();

    if (!workingRunsCarriedOut(platform())) {
        // "always -1": the pair still owed from the first apply stands for
        // the second too, and its next try is not due.
        EXPECT_EQ(runs(), pairOf({"/docs/b"}));
        EXPECT_THAT(timeline, ElementsAre("start -D", "end -D", "start -A", "end -A"));
        EXPECT_EQ(owedSteps(), owedAdded({"/docs/b"}, 1));
        return;
    }
    EXPECT_EQ(runs(), pairOf({"/docs/b"}, 2));
    const std::string diskPath = diskPathOf("/docs/b");
    EXPECT_EQ(fakeplatform::indexerRuns(),
              (Lines{"-D " + diskPath + " -P media", "-A " + diskPath + " -P media",
                     "-D " + diskPath + " -P media", "-A " + diskPath + " -P media"}));
    EXPECT_FALSE(queued());
    if (platform().exec == ExecVariant::ReturnsAtOnce) {
        EXPECT_THAT(timeline, ElementsAre("start -D", "start -A", "start -D", "start -A", "end -D",
                                          "end -A", "end -D", "end -A"))
            << "the runs of /docs/b overlap";
    } else {
        EXPECT_THAT(timeline, ElementsAre("start -D", "end -D", "start -A", "end -A", "start -D",
                                          "end -D", "start -A", "end -A"));
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformPromisesTest,
                         ::testing::ValuesIn(testsupport::platformVariants()),
                         testsupport::PlatformVariantName());

INSTANTIATE_TEST_SUITE_P(Cuts, CutWalkPromisesTest,
                         ::testing::Combine(::testing::ValuesIn(kCuts),
                                            ::testing::ValuesIn(testsupport::platformVariants())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).testName;
                         });

INSTANTIATE_TEST_SUITE_P(Platforms, FourAppliesTest,
                         ::testing::ValuesIn(testsupport::platformVariants()),
                         testsupport::PlatformVariantName());

INSTANTIATE_TEST_SUITE_P(Pids, ProcessIdTest,
                         ::testing::Combine(::testing::ValuesIn(kPidCases),
                                            ::testing::ValuesIn(testsupport::platformVariantsOf(
                                                ExecVariant::ReturnsPid))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).testName;
                         });

}  // namespace
