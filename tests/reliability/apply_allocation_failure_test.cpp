// SPDX-License-Identifier: MIT
// Running out of memory never tears the stored list, never reports work as
// done that was not done, and never throws. Over the recording fake, with
// the allocation failure injector of this executable:
//   - every allocation of a small apply (deleted, added and updated folders,
//     bits set and cleared), of IndexFolderConfSave and of the recovery of
//     an interrupted apply fails in turn, alone and with every later one,
//     with DORVUExec as the fake answers by default (it waits, 0 on
//     success), as one that returns at once and as one that returns the
//     tool's process id;
//   - every platform call of the apply that may run out of memory fails in
//     turn as the platform reports it, the share look-ups that check the
//     folders included;
//   - and, in forked children, an apply and a save of 20,000 entries run
//     under address-space limits from none to plenty above the process.
// Afterwards the stored file parses to exactly the old list or the new one,
// no exception has left the call, a result of 0 means the new list is stored
// whole (the added folder with it) and every run, signal and bit was done, and a result of 1 means either nothing changed or the journal
// keeps what is owed, which a recovery then finishes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "allocation_failure_injector.h"
#include "apply_device.h"
#include "support/child_process.h"
#include "fake/recording_platform.h"
#include "private_sandbox_mount.h"
#include "reliability_json.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using allocfail::Mode;
using applyproof::confPath;
using applyproof::etcDir;
using applyproof::owedQueuePath;
using allocfail::Target;
using testsupport::rooted;

namespace {

constexpr uint32_t kIndexFolderBit = 0x20;

// Far more allocations than any call here makes: a loop over failure
// points that reaches it has lost its end.
constexpr long kMostFailurePoints = 200000;

std::string indexerPath()
{
    return rooted("/usr/velk/bin/velkindex");
}

Json::Value entry(const std::string& path, const std::string& tag)
{
    Json::Value value(Json::objectValue);
    value["name"] = tag + " " + path;
    value["path"] = path;
    value["photo"] = true;
    value["music"] = false;
    value["video"] = tag == "v2";
    value["default"] = false;
    return value;
}

Json::Value listOf(std::initializer_list<Json::Value> entries)
{
    Json::Value list(Json::arrayValue);
    for (const Json::Value& value : entries) {
        list.append(value);
    }
    return list;
}

struct Share {
    const char* name;
    uint32_t before;  // status when the apply starts
    uint32_t after;   // status once the bits follow the new list
};

// docs keeps an entry, pub gains one, media loses its only one; photo is a
// fixed share. Bits other than 0x20 must stay.
const std::vector<Share> kShares = {
    {"docs", 0x25, 0x25}, {"pub", 0x05, 0x25}, {"media", 0x21, 0x01}, {"photo", 0x20, 0x20}};

// The old list, the new list, and the apply between them: /docs/a and
// /media/m deleted, /pub/x added, /docs/b updated.
const Json::Value& oldList()
{
    static const Json::Value list =
        listOf({entry("/docs/a", "v1"), entry("/docs/b", "v1"), entry("/media/m", "v1")});
    return list;
}
const Json::Value& newList()
{
    static const Json::Value list = listOf({entry("/docs/b", "v2"), entry("/pub/x", "v1")});
    return list;
}
const std::vector<std::string> kFolders = {"/docs/a", "/media/m", "/pub/x", "/docs/b"};

std::string runEvent(const char* option, const std::string& sharePath)
{
    return "DORVUExec " + indexerPath() + " " + option + " " + rooted("/vol1" + sharePath) +
           " -P media";
}

// The runs of the apply, in their order: deleted, added, updated.
std::vector<std::string> expectedRuns()
{
    std::vector<std::string> runs;
    for (const std::string& folder : kFolders) {
        runs.push_back(runEvent("-D", folder));
        runs.push_back(runEvent("-A", folder));
    }
    return runs;
}

std::vector<std::string> signalPair()
{
    return {"DORVUProcSignalByPidFile " + rooted("/var/run/velkindexd.pid") + " 12",
            "DORVUProcSignalByPidFile " + rooted("/var/run/dms.pid") + " 18"};
}

std::vector<std::string> eventsOf(const char* prefix)
{
    return testsupport::eventsStartingWith({prefix});
}

bool hasWholePair(const std::vector<std::string>& runs, const std::string& folder)
{
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        if (runs[i] == runEvent("-D", folder) && runs[i + 1] == runEvent("-A", folder)) {
            return true;
        }
    }
    return false;
}

// The stored file: "old", "new", "missing", another whole list (an entry
// dropped) or "torn".
std::string storedState()
{
    if (!testsupport::pathExists(confPath())) {
        return "missing";
    }
    const std::string text = testsupport::readFile(confPath());
    if (text == oldList().toStyledString()) {
        return "old";
    }
    Json::Value value;
    Json::Reader reader(Json::Features::strictMode());
    if (!reader.parse(text, value, false)) {
        return "torn (" + std::to_string(text.size()) + " bytes)";
    }
    if (value == newList()) {
        return "new";
    }
    return "another list of " + std::to_string(value.size()) + " entries";
}

std::vector<std::string> leftoverTemporaries()
{
    std::vector<std::string> found;
    for (const std::string& name : testsupport::listDir(etcDir())) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            found.push_back(name);
        }
    }
    return found;
}

std::string statusesAgainst(bool after)
{
    std::string wrong;
    for (const Share& share : kShares) {
        const uint32_t want = after ? share.after : share.before;
        const uint32_t have = fakeplatform::shareStatus(share.name);
        if (have != want) {
            char text[64];
            snprintf(text, sizeof text, " %s 0x%X (not 0x%X)", share.name, have, want);
            wrong += text;
        }
    }
    return wrong;
}

std::string lastLogLine()
{
    const auto lines = testsupport::syslogLines();
    return lines.empty() ? "" : lines.back().text;
}

const std::string kApplyFailed = "indexutils:473 IndexFolderActionConfSave failed.";

std::string unfinishedMessage()
{
    return "indexutils:481 IndexFolderAction stopped after the store; the work it owes is kept in " +
           owedQueuePath();
}

// The row of the platform table that the fake answers as (its name), or
// "" for the fake's own defaults: set by each sweep for its calls.
std::string platformOfSweep;

// The fake with no share, failure or record, answering as the sweep's row.
void resetFake()
{
    fakeplatform::reset();
    if (!platformOfSweep.empty()) {
        fakeplatform::usePlatform(testsupport::platformVariant(platformOfSweep));
    }
}

// The device before each call: the old list stored, the bits in step with it.
void startDevice(const std::vector<Share>& shares, bool after)
{
    for (const std::string& name : testsupport::listDir(etcDir())) {
        unlink((etcDir() + "/" + name).c_str());
    }
    resetFake();
    for (const Share& share : shares) {
        fakeplatform::addShare(share.name, rooted(std::string("/vol1/") + share.name),
                               after ? share.after : share.before);
    }
    testsupport::writeFile(confPath(), oldList().toStyledString());
}

// Apply: onApply on the caller's values, which it copies. ApplyHandedOver:
// onApply on values handed over by move.
enum class Operation { Apply, ApplyHandedOver, Save, Recover };

const char* nameOf(Operation operation)
{
    switch (operation) {
        case Operation::Apply: return "Apply";
        case Operation::ApplyHandedOver: return "ApplyHandedOver";
        case Operation::Save: return "Save";
        case Operation::Recover: return "Recover";
    }
    return "";
}

const char* nameOf(Target target)
{
    switch (target) {
        case Target::Allocations: return "Allocations";
        case Target::PlatformCalls: return "PlatformCalls";
        case Target::PlatformCallsAfterTheStore: return "PlatformCallsAfterTheStore";
    }
    return "";
}

const char* nameOf(Mode mode)
{
    return mode == Mode::OnlyThatOne ? "OnlyThatOne" : "ThatAndEveryLater";
}

// What one call under test did.
struct Call {
    int result = -100;
    std::string escaped;  // what was thrown out of the call, if anything
    allocfail::Tally tally;
};

template <typename Body>
Call callArmed(Target target, long failAt, Mode mode, Body body)
{
    Call call;
    std::exception_ptr escaped;
    allocfail::arm(target, failAt, mode);
    try {
        call.result = body();
    } catch (...) {
        escaped = std::current_exception();  // looked at once nothing fails any more
    }
    call.tally = allocfail::disarm();
    if (escaped) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::exception& error) {
            call.escaped = error.what();
        } catch (...) {
            call.escaped = "an exception that is not a std::exception";
        }
    }
    return call;
}

// An apply that stopped after its store, as the next apply or a recovery
// finds it: the new list stored, media's bit cleared, pub's not set yet
// (its store failed), the queue of owed work in place.
// The folders whose runs are owed when a call starts: every folder for an
// apply, those the interrupted apply could not run for a recovery.
std::vector<std::string> foldersOwed = kFolders;

void interruptedApply()
{
    fakeplatform::failShareSet("pub", 0x1C);
    IndexFolderAction action;
    if (action.onApply(newList(), newList()) != 0 || !testsupport::pathExists(owedQueuePath())) {
        throw std::runtime_error("the interrupted apply did not stop after its store");
    }
    // pub's added folder waits behind pub's bit; every other pair was run.
    const auto ran = eventsOf("DORVUExec");
    foldersOwed.clear();
    for (const std::string& folder : kFolders) {
        if (!hasWholePair(ran, folder)) {
            foldersOwed.push_back(folder);
        }
    }
    std::vector<std::pair<std::string, uint32_t>> statuses;
    for (const Share& share : kShares) {
        statuses.emplace_back(share.name, fakeplatform::shareStatus(share.name));
    }
    resetFake();
    for (const auto& [name, status] : statuses) {
        fakeplatform::addShare(name, rooted("/vol1/" + name), status);
    }
}

// Checks what an unarmed recovery leaves after a call that left work owed.
void recoverAndCheck(std::vector<std::string>& faults)
{
    const size_t before = testsupport::eventsStartingWith({"DORVUExec"}).size();
    const int result = RecoverIndexFolderApply();
    if (result != 0) {
        faults.push_back("the recovery afterwards gave " + std::to_string(result) + ": " +
                         lastLogLine());
    }
    if (testsupport::pathExists(owedQueuePath())) {
        faults.push_back("a queue of owed work is left after the recovery");
    }
    const std::string wrong = statusesAgainst(true);
    if (!wrong.empty()) {
        faults.push_back("after the recovery the bits are" + wrong);
    }
    const auto runs = eventsOf("DORVUExec");
    const std::vector<std::string> ranBefore(runs.begin(),
                                             runs.begin() + static_cast<long>(before));
    const std::vector<std::string> ranAfter(runs.begin() + static_cast<long>(before), runs.end());
    for (const std::string& folder : foldersOwed) {
        if (!hasWholePair(ranBefore, folder) && !hasWholePair(ranAfter, folder)) {
            faults.push_back("no whole -D/-A pair for " + folder + " even after the recovery");
        }
    }
}

bool loggedUnfinished()
{
    for (const auto& line : testsupport::syslogLines()) {
        if (line.text == unfinishedMessage()) {
            return true;
        }
    }
    return false;
}

// An apply gives 0 exactly when its list was stored; whatever it could not
// finish then is owed (481 logged) and a recovery finishes it. 1 means
// nothing changed at all.
void applyResultFaults(const Call& call, const std::string& stored, const std::string& wrongAfter,
                       const std::vector<std::string>& runs, std::vector<std::string>& faults)
{
    if (call.result == 0) {
        if (stored != "new") {
            faults.push_back("result 0 with the stored file " + stored);
            return;
        }
        const std::vector<std::string> twoPairs = {signalPair()[0], signalPair()[1],
                                                   signalPair()[0], signalPair()[1]};
        if (eventsOf("DORVUProcSignalByPidFile") != twoPairs) {
            faults.push_back("result 0 without both pairs of signals");
        }
        const bool allDone = runs == expectedRuns() && wrongAfter.empty() &&
                             !testsupport::pathExists(owedQueuePath());
        if (!allDone) {
            if (!loggedUnfinished()) {
                faults.push_back("result 0 with work left undone (" + std::to_string(runs.size()) +
                                 " of " + std::to_string(expectedRuns().size()) +
                                 " runs) and no 481");
            }
            recoverAndCheck(faults);
        }
        return;
    }
    if (call.result != 1) {
        faults.push_back("result " + std::to_string(call.result));
        return;
    }
    if (stored != "old") {
        faults.push_back("result 1 with the stored file " + stored);
    }
    if (testsupport::pathExists(owedQueuePath())) {
        faults.push_back("nothing stored, yet a queue of owed work is left");
    }
    if (!runs.empty() || !eventsOf("DORVUProcSignalByPidFile").empty() ||
        !eventsOf("VELKShareSet").empty() || !statusesAgainst(false).empty()) {
        faults.push_back("nothing stored, yet something was run, signalled or stored");
    }
    if (lastLogLine() != kApplyFailed) {
        faults.push_back("nothing stored, last message [" + lastLogLine() + "]");
    }
}

// A recovery gives 0 exactly when nothing is owed any more.
void recoveryFaults(const Call& call, const std::string& stored, const std::string& wrongAfter,
                    const std::vector<std::string>& runs, std::vector<std::string>& faults)
{
    if (stored != "new") {
        faults.push_back("the recovery changed the stored file: " + stored);
    }
    if (call.result == 0) {
        if (testsupport::pathExists(owedQueuePath())) {
            faults.push_back("result 0 with a queue of owed work left");
        }
        if (!wrongAfter.empty()) {
            faults.push_back("result 0 with the bits" + wrongAfter);
        }
        for (const std::string& folder : foldersOwed) {
            if (!hasWholePair(runs, folder)) {
                faults.push_back("result 0 without a whole -D/-A pair for " + folder);
            }
        }
        return;
    }
    if (call.result != 1) {
        faults.push_back("result " + std::to_string(call.result));
        return;
    }
    if (!testsupport::pathExists(owedQueuePath())) {
        faults.push_back(wrongAfter.empty() ? "result 1 although nothing is owed any more"
                                            : "result 1 and the queue of owed work is gone");
    }
    recoverAndCheck(faults);
}

// The faults of an apply (or a recovery of one) under injected failures.
std::vector<std::string> applyFaults(const Call& call, Operation operation)
{
    std::vector<std::string> faults;
    const std::string stored = storedState();
    const std::string wrongAfter = statusesAgainst(true);
    const auto runs = eventsOf("DORVUExec");
    if (fakeplatform::liveRecords() != 0) {
        faults.push_back(std::to_string(fakeplatform::liveRecords()) +
                         " share records not released");
    }
    const auto temporaries = leftoverTemporaries();
    if (!temporaries.empty()) {
        faults.push_back("temporary file left: " + temporaries.front());
    }
    if (operation == Operation::Recover) {
        recoveryFaults(call, stored, wrongAfter, runs, faults);
    } else {
        applyResultFaults(call, stored, wrongAfter, runs, faults);
    }
    return faults;
}

std::vector<std::string> saveFaults(const Call& call)
{
    std::vector<std::string> faults;
    const std::string stored = storedState();
    const auto temporaries = leftoverTemporaries();
    if (!temporaries.empty()) {
        faults.push_back("temporary file left: " + temporaries.front());
    }
    if (!eventsOf("DORVUExec").empty() || !eventsOf("VELKShareSet").empty()) {
        faults.push_back("a save ran the indexer or stored a share");
    }
    const auto signals = eventsOf("DORVUProcSignalByPidFile");
    if (call.result == 0) {
        if (stored != "new") {
            faults.push_back("result 0 with the stored file " + stored);
        }
        if (signals != signalPair()) {
            faults.push_back("result 0 without the pair of signals");
        }
    } else if (call.result == -1) {
        if (stored != "old") {
            faults.push_back("result -1 with the stored file " + stored);
        }
        if (!signals.empty()) {
            faults.push_back("result -1, yet the daemons were signalled");
        }
        // The reason the message gives is not part of the promise.
        const std::string message =
            "indexutils:226 failed to write into " + confPath() + ", reason=";
        const auto lines = testsupport::syslogLines();
        if (lines.size() != 1 || lines[0].text.compare(0, message.size(), message) != 0) {
            faults.push_back("result -1, messages [" + (lines.empty() ? "" : lines[0].text) +
                             "] and " + std::to_string(lines.empty() ? 0 : lines.size() - 1) +
                             " more");
        }
    } else {
        faults.push_back("result " + std::to_string(call.result));
    }
    return faults;
}

struct Sweep {
    Operation operation;
    Target target;
    Mode mode;
    // The row of the platform table (platformOfSweep), or "" for the fake's
    // own defaults (waits, 0 on success).
    std::string platform;
};

std::string sweepName(const Sweep& sweep)
{
    const std::string name = std::string(nameOf(sweep.operation)) + "_" + nameOf(sweep.target) +
                             "_" + nameOf(sweep.mode);
    return sweep.platform.empty()
               ? name
               : name + "_" + testsupport::platformVariant(sweep.platform).testName;
}

void PrintTo(const Sweep& sweep, std::ostream* out)
{
    *out << sweepName(sweep);
}

std::vector<Sweep> sweeps(const std::string& platform)
{
    std::vector<Sweep> all;
    for (Mode mode : {Mode::OnlyThatOne, Mode::ThatAndEveryLater}) {
        all.push_back({Operation::Apply, Target::Allocations, mode, platform});
        all.push_back({Operation::ApplyHandedOver, Target::Allocations, mode, platform});
        all.push_back({Operation::Save, Target::Allocations, mode, platform});
        all.push_back({Operation::Recover, Target::Allocations, mode, platform});
        all.push_back({Operation::Apply, Target::PlatformCallsAfterTheStore, mode, platform});
        // From the first look-up on: a share look-up that runs out of memory
        // while the folders are checked fails the apply; it never drops the
        // added folder with a result of 0.
        all.push_back({Operation::Apply, Target::PlatformCalls, mode, platform});
        all.push_back({Operation::ApplyHandedOver, Target::PlatformCalls, mode, platform});
        all.push_back({Operation::Recover, Target::PlatformCalls, mode, platform});
    }
    return all;
}

// The folders of the shares, made once for a suite, in a sandbox of its own.
class FolderSandbox : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mount_ = std::make_unique<applyproof::PrivateSandboxMount>();
        testsupport::resetSandbox();
        for (const char* folder :
             {"/vol1/docs/a", "/vol1/docs/b", "/vol1/pub/x", "/vol1/media/m", "/vol1/photo"}) {
            testsupport::makeDirs(rooted(folder));
        }
    }
    static void TearDownTestSuite()
    {
        testsupport::resetSandbox();
        mount_.reset();
    }

    static std::unique_ptr<applyproof::PrivateSandboxMount> mount_;
};

std::unique_ptr<applyproof::PrivateSandboxMount> FolderSandbox::mount_;

class AllocationFailureTest : public FolderSandbox, public ::testing::WithParamInterface<Sweep> {
protected:
    void SetUp() override { platformOfSweep = GetParam().platform; }
    void TearDown() override
    {
        platformOfSweep.clear();
        resetFake();
    }
};

TEST_P(AllocationFailureTest, EveryFailurePointLeavesOneWholeListAndTellsTheTruth)
{
    const Sweep sweep = GetParam();
    // Each kind of fault with the failure points that showed it.
    std::map<std::string, std::vector<long>> faults;
    long points = 0;
    long failAt = 1;
    for (; failAt <= kMostFailurePoints; ++failAt) {
        startDevice(kShares, false);
        foldersOwed = kFolders;
        if (sweep.operation == Operation::Recover) {
            interruptedApply();
        }
        testsupport::clearEvents();
        testsupport::clearSyslog();
        IndexFolderAction action;
        Json::Value handedList = newList();
        Json::Value handedChanged = newList();
        const Call call = callArmed(sweep.target, failAt, sweep.mode, [&] {
            switch (sweep.operation) {
                case Operation::Apply: return action.onApply(newList(), newList());
                case Operation::ApplyHandedOver:
                    return action.onApply(std::move(handedList), std::move(handedChanged));
                case Operation::Save: return IndexFolderConfSave(newList());
                case Operation::Recover: return RecoverIndexFolderApply();
            }
            return -100;
        });
        fakeplatform::finishDetachedRuns();  // tools that returned at once end now
        if (call.tally.failed == 0) {
            // The call made fewer than failAt allocations: all points are done.
            // It ran without a failure, and must have done everything.
            const auto clean = sweep.operation == Operation::Save
                                   ? saveFaults(call)
                                   : applyFaults(call, sweep.operation);
            EXPECT_EQ(call.result, 0) << "without any failure";
            EXPECT_TRUE(clean.empty()) << "without any failure: " << clean.front();
            break;
        }
        ++points;
        std::vector<std::string> found;
        if (!call.escaped.empty()) {
            found.push_back("exception escaped: " + call.escaped);
        }
        const auto checked = sweep.operation == Operation::Save
                                 ? saveFaults(call)
                                 : applyFaults(call, sweep.operation);
        found.insert(found.end(), checked.begin(), checked.end());
        for (const std::string& fault : found) {
            std::string kind = "result " + std::to_string(call.result) + ": " + fault;
            if (!call.tally.failedCalls.empty()) {
                kind = call.tally.failedCalls.front() + " failed, " + kind;
            }
            faults[kind].push_back(failAt);
        }
    }
    ASSERT_LT(failAt, kMostFailurePoints) << "the sweep found no end";
    std::cout << sweepName(sweep) << ": " << points << " failure points tried"
              << (sweep.target == Target::Allocations && !allocfail::mallocReplaced()
                      ? " (operator new only: AddressSanitizer owns malloc)"
                      : "")
              << ", " << faults.size() << " kinds of fault\n";
    EXPECT_GT(points, 0) << "nothing of the call could be failed: the injector is not in place";
    for (const auto& [kind, at] : faults) {
        std::string list;
        for (size_t i = 0; i < at.size() && i < 12; ++i) {
            list += (i == 0 ? "" : ", ") + std::to_string(at[i]);
        }
        ADD_FAILURE() << kind << "\n  at " << at.size() << " of " << points
                      << " failure points: " << list << (at.size() > 12 ? ", ..." : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, AllocationFailureTest, ::testing::ValuesIn(sweeps("")),
                         [](const auto& info) { return sweepName(info.param); });

// The same sweeps where DORVUExec does not wait for the tool, and where it
// gives the tool's process id: a result that is not negative is a run
// carried out, whatever its value.
INSTANTIATE_TEST_SUITE_P(ExecReturnsAtOnce, AllocationFailureTest,
                         ::testing::ValuesIn(sweeps("returns at once, ENOENT")),
                         [](const auto& info) { return sweepName(info.param); });
INSTANTIATE_TEST_SUITE_P(ExecReturnsAPid, AllocationFailureTest,
                         ::testing::ValuesIn(sweeps("returns a pid, ENOENT")),
                         [](const auto& info) { return sweepName(info.param); });

// ---- A share look-up out of memory, told -------------------------------

// The share whose look-up runs out of memory, and the folder of the apply
// that can then not be checked: the added one, or the updated one (stored,
// and a changed entry).
struct OutOfMemoryLookUp {
    const char* share;
    const char* folder;
    Operation operation;
};

std::string lookUpName(const OutOfMemoryLookUp& lookUp)
{
    return std::string(lookUp.share) + "_" + nameOf(lookUp.operation);
}

void PrintTo(const OutOfMemoryLookUp& lookUp, std::ostream* out)
{
    *out << lookUpName(lookUp);
}

class ShareLookUpOutOfMemoryTest : public FolderSandbox,
                                   public ::testing::WithParamInterface<OutOfMemoryLookUp> {};

TEST_P(ShareLookUpOutOfMemoryTest, FailsTheApplyNamingTheFolderAndChangesNothing)
{
    const OutOfMemoryLookUp lookUp = GetParam();
    const std::string failing = std::string("VELKShareGet ") + lookUp.share;
    // The platform calls are counted in order; the one of this share is
    // found by failing each in turn.
    for (long failAt = 1; failAt <= 32; ++failAt) {
        startDevice(kShares, false);
        testsupport::clearEvents();
        testsupport::clearSyslog();
        IndexFolderAction action;
        Json::Value handedList = newList();
        Json::Value handedChanged = newList();
        const Call call = callArmed(Target::PlatformCalls, failAt, Mode::OnlyThatOne, [&] {
            return lookUp.operation == Operation::ApplyHandedOver
                       ? action.onApply(std::move(handedList), std::move(handedChanged))
                       : action.onApply(newList(), newList());
        });
        ASSERT_EQ(call.tally.failed, 1) << "no look-up of " << lookUp.share << " was failed";
        if (call.tally.failedCalls.front() != failing) {
            continue;
        }
        EXPECT_EQ(call.result, 1);
        EXPECT_EQ(call.escaped, "");
        std::vector<std::string> texts;
        for (const auto& line : testsupport::syslogLines()) {
            texts.push_back(line.text);
        }
        const std::vector<std::string> expected = {"indexutils:466 cannot check the folder of " +
                                                       std::string(lookUp.folder) +
                                                       " now, reason=VELKShareGet failed[C]",
                                                   kApplyFailed};
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(storedState(), "old");
        EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
        EXPECT_TRUE(eventsOf("DORVUExec").empty());
        EXPECT_TRUE(eventsOf("DORVUProcSignalByPidFile").empty());
        EXPECT_TRUE(eventsOf("VELKShareSet").empty());
        EXPECT_EQ(statusesAgainst(false), "");
        EXPECT_EQ(fakeplatform::liveRecords(), 0);
        return;
    }
    ADD_FAILURE() << failing << " was never called";
}

INSTANTIATE_TEST_SUITE_P(
    LookUps, ShareLookUpOutOfMemoryTest,
    ::testing::Values(OutOfMemoryLookUp{"pub", "/pub/x", Operation::Apply},
                      OutOfMemoryLookUp{"pub", "/pub/x", Operation::ApplyHandedOver},
                      OutOfMemoryLookUp{"docs", "/docs/b", Operation::Apply},
                      OutOfMemoryLookUp{"docs", "/docs/b", Operation::ApplyHandedOver}),
    [](const auto& info) { return lookUpName(info.param); });

// ---- Address space exhausted, 20,000 entries ----------------------------

constexpr int kBigEntries = 20000;
constexpr int kFoldersPerShare = 50;

// 20,000 entries over 100 folders of docs and pub; the new list drops the
// last pub folder, adds /media/m, edits one docs entry.
struct BigApply {
    Json::Value oldList = Json::Value(Json::arrayValue);
    Json::Value newList = Json::Value(Json::arrayValue);
    Json::Value changed = Json::Value(Json::arrayValue);
};

std::string bigFolder(int i)
{
    return i < kFoldersPerShare ? "/docs/f" + std::to_string(i)
                                : "/pub/g" + std::to_string(i - kFoldersPerShare);
}

const BigApply& bigApply()
{
    static const BigApply apply = [] {
        BigApply built;
        const int folders = 2 * kFoldersPerShare;
        for (int i = 0; i < kBigEntries; ++i) {
            const std::string folder = bigFolder(i % folders);
            built.oldList.append(entry(folder, "old " + std::to_string(i)));
            if (i % folders == folders - 1) {
                built.newList.append(entry("/media/m", "new " + std::to_string(i)));
            } else {
                built.newList.append(entry(folder, "new " + std::to_string(i)));
            }
        }
        built.changed.append(built.newList[folders - 1]);
        built.changed.append(built.newList[0]);
        return built;
    }();
    return apply;
}

long processBytes()
{
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (fscanf(statm, "%ld", &pages) != 1) {
            pages = 0;
        }
        fclose(statm);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

std::string bigStoredState()
{
    if (!testsupport::pathExists(confPath())) {
        return "missing";
    }
    Json::Value value;
    Json::Reader reader(Json::Features::strictMode());
    if (!reader.parse(testsupport::readFile(confPath()), value, false)) {
        return "torn";
    }
    return value == bigApply().oldList ? "old" : value == bigApply().newList ? "new" : "another";
}

struct Exhaustion {
    Operation operation;
    long marginMiB;  // address space left above the process's size
};

// Runs in the child: the call under the limit, then what it left.
// True when a limit on the address space holds here: an emulator may accept
// it and ignore it.
bool addressSpaceLimitHolds()
{
    constexpr size_t kProbeBytes = 256 * 1024 * 1024;
    struct rlimit original;
    getrlimit(RLIMIT_AS, &original);
    struct rlimit limited = original;
    limited.rlim_cur = static_cast<rlim_t>(processBytes()) + kProbeBytes / 2;
    setrlimit(RLIMIT_AS, &limited);
    void* probe = malloc(kProbeBytes);
    setrlimit(RLIMIT_AS, &original);
    const bool held = probe == nullptr;
    free(probe);
    return held;
}

std::string callUnderLimit(const Exhaustion& exhaustion)
{
    Json::Value report(Json::objectValue);
    if (!addressSpaceLimitHolds()) {
        report["skip"] = "the address-space limit is not enforced here";
        return reliability::reportText(report);
    }
    // The bits in step with the old list, which holds no /media entry.
    fakeplatform::reset();
    for (const char* share : {"docs", "pub", "media"}) {
        fakeplatform::addShare(share, rooted(std::string("/vol1/") + share),
                               std::string(share) == "media" ? 0 : kIndexFolderBit);
    }
    if (IndexFolderConfSave(bigApply().oldList) != 0) {
        report["setup"] = "the old list could not be stored";
        return reliability::reportText(report);
    }
    testsupport::clearEvents();
    testsupport::clearSyslog();
    const BigApply& big = bigApply();
    IndexFolderAction action;
    Json::Value handedList = big.newList;
    Json::Value handedChanged = big.changed;
    struct rlimit original;
    getrlimit(RLIMIT_AS, &original);
    struct rlimit limited = original;
    limited.rlim_cur = static_cast<rlim_t>(processBytes() + exhaustion.marginMiB * 1024 * 1024);
    int result = -100;
    std::string escaped;
    setrlimit(RLIMIT_AS, &limited);
    try {
        switch (exhaustion.operation) {
            case Operation::Save: result = IndexFolderConfSave(big.newList); break;
            case Operation::ApplyHandedOver:
                result = action.onApply(std::move(handedList), std::move(handedChanged));
                break;
            default: result = action.onApply(big.newList, big.changed); break;
        }
    } catch (const std::exception& error) {
        escaped = error.what();
    } catch (...) {
        escaped = "unknown";
    }
    setrlimit(RLIMIT_AS, &original);
    report["result"] = result;
    report["escaped"] = escaped;
    report["stored"] = bigStoredState();
    report["journal"] = testsupport::pathExists(owedQueuePath());
    report["media"] = fakeplatform::shareStatus("media");
    report["pub"] = fakeplatform::shareStatus("pub");
    report["runs"] = static_cast<int>(eventsOf("DORVUExec").size());
    report["signals"] = static_cast<int>(eventsOf("DORVUProcSignalByPidFile").size());
    report["temporaries"] = static_cast<int>(leftoverTemporaries().size());
    report["lastMessage"] = lastLogLine();
    if (result == 0 && report["journal"].asBool()) {
        report["recovered"] = RecoverIndexFolderApply();
        report["journalAfterRecovery"] = testsupport::pathExists(owedQueuePath());
        report["mediaAfterRecovery"] = fakeplatform::shareStatus("media");
        report["runsAfterRecovery"] = static_cast<int>(eventsOf("DORVUExec").size());
    }
    return reliability::reportText(report);
}

class AddressSpaceTest : public ::testing::TestWithParam<Exhaustion> {
protected:
    static void SetUpTestSuite()
    {
        testsupport::resetSandbox();
        for (int i = 0; i < 2 * kFoldersPerShare; ++i) {
            testsupport::makeDirs(rooted("/vol1" + bigFolder(i)));
        }
        testsupport::makeDirs(rooted("/vol1/media/m"));
        bigApply();  // built once, before the children fork
    }
};

// The runs of the big apply: the dropped folder (its 200 entries owe one
// pair), the added and the updated folder, "-D" and "-A" each.
constexpr int kBigApplyRuns = 2 * 3;

TEST_P(AddressSpaceTest, ExhaustedAddressSpaceLeavesOneWholeListAndTellsTheTruth)
{
    if (allocfail::underAddressSanitizer()) {
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here leaves";
    }
    const Exhaustion exhaustion = GetParam();
    const auto child = testsupport::runInChild([&] { return callUnderLimit(exhaustion); });
    ASSERT_TRUE(child.exitedWith(0)) << child.describe();
    const Json::Value report = testsupport::parseJson(child.report);
    ASSERT_FALSE(report.isMember("setup")) << report["setup"].asString();
    if (report.isMember("skip")) {
        GTEST_SKIP() << report["skip"].asString();
    }
    std::cout << nameOf(exhaustion.operation) << " with " << exhaustion.marginMiB
              << " MiB to spare: result " << report["result"].asInt() << ", stored "
              << report["stored"].asString() << "\n";

    EXPECT_EQ(report["escaped"].asString(), "");
    EXPECT_EQ(report["temporaries"].asInt(), 0);
    const int result = report["result"].asInt();
    const std::string stored = report["stored"].asString();
    if (exhaustion.operation == Operation::Save) {
        if (result == 0) {
            EXPECT_EQ(stored, "new");
            EXPECT_EQ(report["signals"].asInt(), 2);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(stored, "old");
            EXPECT_EQ(report["signals"].asInt(), 0);
        }
        return;
    }
    if (result == 1) {
        // Nothing changed at all.
        EXPECT_EQ(stored, "old");
        EXPECT_FALSE(report["journal"].asBool());
        EXPECT_EQ(report["runs"].asInt(), 0);
        EXPECT_EQ(report["signals"].asInt(), 0);
        EXPECT_EQ(report["media"].asUInt(), 0u);
        EXPECT_EQ(report["lastMessage"].asString(), kApplyFailed);
        return;
    }
    ASSERT_EQ(result, 0) << report["lastMessage"].asString();
    EXPECT_EQ(stored, "new");
    EXPECT_EQ(report["signals"].asInt(), 4);
    if (!report["journal"].asBool()) {
        EXPECT_EQ(report["media"].asUInt(), kIndexFolderBit);
        EXPECT_EQ(report["runs"].asInt(), kBigApplyRuns);
        return;
    }
    // Stored with work owed: said so, and a recovery finishes it.
    EXPECT_EQ(report["lastMessage"].asString(), unfinishedMessage());
    EXPECT_EQ(report["recovered"].asInt(), 0);
    EXPECT_FALSE(report["journalAfterRecovery"].asBool());
    EXPECT_EQ(report["mediaAfterRecovery"].asUInt(), kIndexFolderBit);
    EXPECT_GE(report["runsAfterRecovery"].asInt(), report["runs"].asInt());
}

std::vector<Exhaustion> exhaustions()
{
    std::vector<Exhaustion> all;
    for (Operation operation : {Operation::Apply, Operation::ApplyHandedOver, Operation::Save}) {
        for (long margin : {0, 2, 4, 8, 16, 32, 40, 48, 56, 64, 128, 256}) {
            all.push_back({operation, margin});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Margins, AddressSpaceTest, ::testing::ValuesIn(exhaustions()),
                         [](const auto& info) {
                             return std::string(nameOf(info.param.operation)) + "_" +
                                    std::to_string(info.param.marginMiB) + "MiB";
                         });

}  // namespace
