// SPDX-License-Identifier: MIT
#include "fake/recording_platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/velk_platform.h"
#include "support/indexer_runs.h"
#include "support/test_support.h"

// Plays the share service and the process calls in memory, driven by one State that the
// fakeplatform functions fill and the extern "C" functions read and change. A test calls reset,
// sets up shares, failures, walk cuts and hooks, then runs code that calls the C functions. These
// record their calls as events and leave failure codes in lastErr for DORVUErrGet. While a
// database is open, share calls other than the cursor step and the close are refused and noted, so
// liveRecords and nestedCalls show records still held and calls made inside a walk.
struct ShareDB {
    std::vector<std::string> names;  // the walk's order, fixed at open
    size_t next = 0;
    size_t cutAfter = SIZE_MAX;  // the step that fails, if the walk is cut
};

namespace fakeplatform {

namespace {

struct Share {
    std::string location;
    uint32_t status = 0;
};

// reset assigns a fresh State, so the member initializers here are the settings each test starts
// from; a new member needs a neutral one.
struct State {
    std::map<std::string, Share> shares;
    // Kept apart because the map sorts by name. Each name here also has an entry in shares, which
    // the cursor step relies on.
    std::vector<std::string> order;  // walk order: insertion order
    struct FailingGet {
        bool setRecordAnyway = false;
        int errCode = 0;
    };
    std::map<std::string, FailingGet> failingGets;
    std::map<std::string, int> failingSets;
    std::map<std::string, std::pair<int, std::string>> binPaths;
    bool dbOpenFails = false;
    int dbOpenErr = 0;
    // Successful calls leave this untouched, so the code of an earlier failure stays readable
    // after them.
    int lastErr = 0;
    int liveRecords = 0;
    std::function<void()> signalHook;
    int openDatabases = 0;
    std::vector<std::string> nestedCalls;
    // (option, disk path; empty: any) -> error code
    std::map<std::pair<std::string, std::string>, int> failingRuns;
    std::function<void(const std::string&, const std::string&)> runHook;
    std::function<void(const std::string&, const std::string&)> execHook;
    ErrorCodes errorCodes = ErrorCodes::Sticky;
    ExecResults execResults = ExecResults::ZeroOnSuccess;
    int nextPid = 4242;
    int pidStep = 1;
    // (option, disk path) of the runs that returned at once.
    std::vector<std::pair<std::string, std::string>> detachedRuns;
    // Counts opens that succeeded; the first walk is number 1, which leaves 0 free to mean "none"
    // in Cut.
    size_t walksOpened = 0;
    struct Cut {
        size_t shares = 0;
        size_t firstWalk = 0;  // 0: no walk is cut
        // 0 leaves the range open: with firstWalk 2 and lastWalk 0, walk 1 runs whole and every
        // later walk is cut.
        size_t lastWalk = 0;
        int errCode = 0;
    } cut;
};

State& state()
{
    static State s;
    return s;
}

// A negative code is converted to unsigned first, so -1 prints as 0xFFFFFFFF with a 32-bit int; 16
// characters hold that and the terminator.
std::string hex(unsigned value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The strings are copied with strdup because releaseRecord gives them to free; calloc leaves the
// fields not set here zero. Each record made here must reach releaseRecord once for liveRecords to
// return to 0.
ShareRecord* newRecord(const std::string& name, const Share& share)
{
    auto* record = static_cast<ShareRecord*>(calloc(1, sizeof(ShareRecord)));
    record->name = strdup(name.c_str());
    record->location = strdup(share.location.c_str());
    record->status = share.status;
    ++state().liveRecords;
    return record;
}

void releaseRecord(ShareRecord* record)
{
    free(record->name);
    free(record->location);
    free(record);
    --state().liveRecords;
}

// True (and recorded) when a share-service call comes while a walk is open.
bool refusedWhileWalking(const std::string& call)
{
    if (state().openDatabases == 0) {
        return false;
    }
    // The list answers whether it happened at all; the event shows where among the other calls it
    // came.
    state().nestedCalls.push_back(call);
    testsupport::recordEvent("NESTED " + call);
    return true;
}

// The indexer run's injected failure code, or 0.
int failureOfRun(const std::string& option, const std::string& diskPath)
{
    // The entry for this very path wins over the one for any path, even with code 0: with 5 set
    // for "" and 0 for "/vol1/a", a run on "/vol1/a" succeeds and the others fail with 5.
    for (const std::string& path : {diskPath, std::string()}) {
        const auto failing = state().failingRuns.find({option, path});
        if (failing != state().failingRuns.end()) {
            return failing->second;
        }
    }
    return 0;
}

// The code a failed VELKShareGet leaves, as the error codes say.
void noteFailedGet(int errCode)
{
    switch (state().errorCodes) {
        // Even a code given to failShareGet is dropped in this mode, so DORVUErrGet shows whatever
        // an earlier call left.
        case ErrorCodes::Sticky: break;
        case ErrorCodes::Errno: state().lastErr = errCode != 0 ? errCode : ENOENT; break;
        case ErrorCodes::DeviceCodes:
            state().lastErr = errCode != 0 ? errCode : testsupport::kDeviceNoSuchShareCode;
            break;
        case ErrorCodes::NoCodes: break;
    }
}

// What DORVUExec returns for a run, and whether its hook runs now.
int resultOfRun(int failure)
{
    switch (state().execResults) {
        case ExecResults::ZeroOnSuccess:
        case ExecResults::ReturnsAtOnce: return failure != 0 ? -1 : 0;
        case ExecResults::ProcessId: {
            if (failure != 0) {
                return -1;
            }
            // Only a run that succeeds uses up a number: with the defaults the first gets 4242 and
            // the next 4243, also when a failed run lies between them.
            const int pid = state().nextPid;
            state().nextPid += state().pidStep;
            return pid;
        }
        case ExecResults::AlwaysZero: return 0;
        case ExecResults::AlwaysMinusOne: return -1;
    }
    return -1;
}

// The share service releases a record that the pointer still holds before it
// hands out the next one.
void replaceRecord(ShareRecord** slot, ShareRecord* next)
{
    // Released directly rather than through VELKShareFree, which would record an event and refuse
    // while a walk is open; the cursor step needs this during its walk.
    if (*slot != nullptr) {
        releaseRecord(*slot);
    }
    *slot = next;
}

}  // namespace

// Call it while no record is held and no database is open: the counters restart at 0, so a later
// release or close would take them below it.
void reset()
{
    state() = State();
    testsupport::clearEvents();
    testsupport::clearSyslog();
}

void addShare(const std::string& name, const std::string& location, uint32_t status)
{
    // A share added again takes the new location and status but keeps its place in the walk; a
    // second entry would make the walk list it twice.
    if (state().shares.count(name) == 0) {
        state().order.push_back(name);
    }
    state().shares[name] = Share{location, status};
}

// Throws std::out_of_range for a share that was not added.
uint32_t shareStatus(const std::string& name)
{
    return state().shares.at(name).status;
}

// Applies to each later look-up of the name until reset, whether or not the share was added.
void failShareGet(const std::string& name, bool setRecordAnyway, int errCode)
{
    state().failingGets[name] = {setRecordAnyway, errCode};
}

// cutWalks(2, 1, 1, 5) lets the first walk give two shares and fails its third step with code 5.
// Walks are counted since reset, not since this call.
void cutWalks(size_t shares, size_t firstWalk, size_t lastWalk, int errCode)
{
    state().cut = {shares, firstWalk, lastWalk, errCode};
}

void setErrorCodes(ErrorCodes codes)
{
    state().errorCodes = codes;
}

void setLastErrorCode(int code)
{
    state().lastErr = code;
}

void setExecResults(ExecResults results)
{
    state().execResults = results;
}

void setExecPids(int first, int step)
{
    state().nextPid = first;
    state().pidStep = step;
}

void usePlatform(const testsupport::PlatformVariant& variant)
{
    using testsupport::ErrCodeVariant;
    using testsupport::ExecVariant;
    switch (variant.errCode) {
        case ErrCodeVariant::Enoent: setErrorCodes(ErrorCodes::Errno); break;
        case ErrCodeVariant::DeviceCode: setErrorCodes(ErrorCodes::DeviceCodes); break;
        case ErrCodeVariant::NoCode: setErrorCodes(ErrorCodes::NoCodes); break;
        case ErrCodeVariant::StaleCode:
            // Sticky keeps a failed look-up from replacing the code planted next, so the caller
            // reads a code unrelated to its failure.
            setErrorCodes(ErrorCodes::Sticky);
            setLastErrorCode(testsupport::kStaleErrorCode);
            break;
    }
    switch (variant.exec) {
        case ExecVariant::WaitsZeroOnSuccess: setExecResults(ExecResults::ZeroOnSuccess); break;
        case ExecVariant::ReturnsAtOnce: setExecResults(ExecResults::ReturnsAtOnce); break;
        case ExecVariant::ReturnsPid: setExecResults(ExecResults::ProcessId); break;
        case ExecVariant::AlwaysZero: setExecResults(ExecResults::AlwaysZero); break;
        case ExecVariant::AlwaysMinusOne: setExecResults(ExecResults::AlwaysMinusOne); break;
    }
}

void finishDetachedRuns()
{
    // Taken out of the state before any hook runs: a hook that starts another run appends to the
    // emptied list, not to the one being looped over, and that run waits for the next call.
    const auto runs = std::move(state().detachedRuns);
    state().detachedRuns.clear();
    for (const auto& [option, diskPath] : runs) {
        if (state().runHook) {
            state().runHook(option, diskPath);
        }
    }
}

// Opens that fail this way are not counted as walks, so they do not shift the numbers given to
// cutWalks.
void failShareDBOpen(int errCode)
{
    state().dbOpenFails = true;
    state().dbOpenErr = errCode;
}

void openShareDBAgain()
{
    state().dbOpenFails = false;
}

void failShareSet(const std::string& name, int errCode)
{
    state().failingSets[name] = errCode;
}

void storeShareAgain(const std::string& name)
{
    state().failingSets.erase(name);
}

// An empty diskPath stands for any path of the option.
void failIndexerRun(const std::string& option, const std::string& diskPath, int errCode)
{
    state().failingRuns[{option, diskPath}] = errCode;
}

void setRunHook(std::function<void(const std::string& option, const std::string& diskPath)> hook)
{
    state().runHook = std::move(hook);
}

void setExecHook(std::function<void(const std::string& option, const std::string& diskPath)> hook)
{
    state().execHook = std::move(hook);
}

std::vector<std::string> nestedCalls()
{
    return state().nestedCalls;
}

void setBinPath(const std::string& location, int result, const std::string& binPath)
{
    state().binPaths[location] = {result, binPath};
}

void setSignalHook(std::function<void()> hook)
{
    state().signalHook = std::move(hook);
}

int liveRecords()
{
    return state().liveRecords;
}

namespace {

// Must match the start of the event that DORVUExec records. The closing space keeps a tool whose
// path merely begins with this one from matching.
std::string indexerEventPrefix()
{
    return "DORVUExec " + testsupport::indexerToolPath() + " ";
}

}  // namespace

std::vector<std::string> reindexEvents(const std::string& diskPath)
{
    std::vector<std::string> events;
    for (const auto& run : testsupport::reindexRuns(diskPath)) {
        events.push_back(indexerEventPrefix() + run);
    }
    return events;
}

std::vector<std::string> indexerRuns()
{
    const std::string prefix = indexerEventPrefix();
    std::vector<std::string> runs;
    for (const auto& event : testsupport::eventsStartingWith({"DORVUExec "})) {
        // A run of another program is kept as the whole event, so it shows up in a comparison
        // instead of being dropped.
        const bool ofTheTool = event.compare(0, prefix.size(), prefix) == 0;
        runs.push_back(ofTheTool ? event.substr(prefix.size()) : event);
    }
    return runs;
}

}  // namespace fakeplatform

using fakeplatform::state;

extern "C" {

int VELKShareGet(const char* name, ShareRecord** record)
{
    const std::string shareName = name;
    if (fakeplatform::refusedWhileWalking("VELKShareGet " + shareName)) {
        return -1;
    }
    // Checked before the shares, so an injected failure also hides a share that exists.
    auto failing = state().failingGets.find(shareName);
    int rc = 0;
    if (failing != state().failingGets.end()) {
        rc = -1;
        if (failing->second.setRecordAnyway) {
            // A failed look-up that still hands out a record: the caller has to free it despite
            // the -1. Without this setting a failure leaves the caller's pointer as it was.
            fakeplatform::replaceRecord(record,
                                        fakeplatform::newRecord(shareName, {"/nowhere", 0}));
        }
        fakeplatform::noteFailedGet(failing->second.errCode);
    } else if (state().shares.count(shareName) == 0) {
        rc = -1;
        fakeplatform::noteFailedGet(0);
    } else {
        fakeplatform::replaceRecord(record,
                                    fakeplatform::newRecord(shareName, state().shares[shareName]));
    }
    testsupport::recordEvent("VELKShareGet " + shareName + " -> " + std::to_string(rc));
    return rc;
}

void VELKShareFree(ShareRecord* record)
{
    // A refused free keeps the record alive and counted in liveRecords. This is why
    // walkShareRecords closes the database before its slot releases the last record.
    if (fakeplatform::refusedWhileWalking(std::string("VELKShareFree ") + record->name)) {
        return;
    }
    testsupport::recordEvent(std::string("VELKShareFree ") + record->name);
    fakeplatform::releaseRecord(record);
}

int VELKShareSet(const char* name, ShareRecord* record, int /*flags*/)
{
    const std::string shareName = name;
    if (fakeplatform::refusedWhileWalking("VELKShareSet " + shareName)) {
        return -1;
    }
    int rc = 0;
    auto failing = state().failingSets.find(shareName);
    if (failing != state().failingSets.end()) {
        state().lastErr = failing->second;
        rc = -1;
    } else if (state().shares.count(shareName) == 0) {
        // Unlike an injected failure, an unknown share leaves lastErr unchanged.
        rc = -1;
    } else {
        // Only the status is stored; a changed location in the record is ignored, and the record
        // stays the caller's to free.
        state().shares[shareName].status = record->status;
    }
    testsupport::recordEvent("VELKShareSet " + shareName + " " + fakeplatform::hex(record->status) +
                             " -> " + std::to_string(rc));
    return rc;
}

ShareDB* VELKShareDBOpen(void)
{
    if (fakeplatform::refusedWhileWalking("VELKShareDBOpen")) {
        return nullptr;
    }
    if (state().dbOpenFails) {
        state().lastErr = state().dbOpenErr;
        testsupport::recordEvent("VELKShareDBOpen -> null");
        return nullptr;
    }
    testsupport::recordEvent("VELKShareDBOpen -> ok");
    ++state().openDatabases;
    // Numbered after the refusal and failure checks, so the cut range counts walks that really
    // began.
    const size_t walk = ++state().walksOpened;
    const auto& cut = state().cut;
    const bool isCut =
        cut.firstWalk != 0 && walk >= cut.firstWalk && (cut.lastWalk == 0 || walk <= cut.lastWalk);
    // The names are copied, so a share added during the walk is not listed by it.
    return new ShareDB{state().order, 0, isCut ? cut.shares : SIZE_MAX};
}

int VELKShareDBCursorGet(ShareDB* db, ShareRecord** record)
{
    // Tested before the end: a cut equal to the number of shares fails where the end would be,
    // while a larger one has no effect. next stays put, so a repeated call fails again.
    if (db->next == db->cutAfter) {
        state().lastErr = state().cut.errCode;
        testsupport::recordEvent("VELKShareDBCursorGet -> fails");
        return -1;
    }
    // Returns -1 like a cut but leaves lastErr alone. The slot keeps the last record in both
    // cases, for the caller to release.
    if (db->next >= db->names.size()) {
        testsupport::recordEvent("VELKShareDBCursorGet -> end");
        return -1;
    }
    const std::string& name = db->names[db->next++];
    // Each step releases the record of the step before, so a visitor must not keep a pointer to
    // it.
    fakeplatform::replaceRecord(record, fakeplatform::newRecord(name, state().shares[name]));
    testsupport::recordEvent("VELKShareDBCursorGet -> " + name);
    return 0;
}

void VELKShareDBClose(ShareDB* db)
{
    testsupport::recordEvent("VELKShareDBClose");
    --state().openDatabases;
    delete db;
}

int VELKShareBinPathGet(const char* location, char* binPath, int size)
{
    if (fakeplatform::refusedWhileWalking(std::string("VELKShareBinPathGet ") + location)) {
        return -1;
    }
    auto answer = state().binPaths.find(location);
    int rc = -1;
    std::string path;
    if (answer != state().binPaths.end()) {
        rc = answer->second.first;
        path = answer->second.second;
        // The terminator needs room too: a path of 9 characters needs a size of 10. Otherwise the
        // buffer stays untouched, while the result and the event still give the configured answer.
        if (rc >= 0 && static_cast<int>(path.size()) < size) {
            memcpy(binPath, path.c_str(), path.size() + 1);
        }
    }
    testsupport::recordEvent(std::string("VELKShareBinPathGet ") + location + " -> " +
                             std::to_string(rc) + " " + path);
    return rc;
}

int DORVUExec(const char* path, const char* arg1, const char* arg2, const char* arg3,
              const char* arg4)
{
    testsupport::recordEvent(std::string("DORVUExec ") + path + " " + arg1 + " " + arg2 + " " +
                             arg3 + " " + arg4);
    if (state().execHook) {
        // Runs before the failure is looked up, so the hook can still decide how this very run
        // ends.
        state().execHook(arg1, arg2);
    }
    const bool atOnce = state().execResults == fakeplatform::ExecResults::ReturnsAtOnce;
    const int failure = fakeplatform::failureOfRun(arg1, arg2);
    if (atOnce) {
        // A tool that could not be started does nothing later either.
        if (failure == 0) {
            // Held back until finishDetachedRuns, so the caller goes on before the run's effects
            // are there.
            state().detachedRuns.emplace_back(arg1, arg2);
        }
    } else if (state().runHook) {
        // In the modes that wait, the hook runs for a failing run too, before the caller gets the
        // result.
        state().runHook(arg1, arg2);
    }
    // With AlwaysZero a failed run leaves no trace in the result or in lastErr. With
    // AlwaysMinusOne a run without an injected failure returns -1 but keeps the old code.
    if (failure != 0 && state().execResults != fakeplatform::ExecResults::AlwaysZero) {
        state().lastErr = failure;
    }
    return fakeplatform::resultOfRun(failure);
}

int DORVUErrGet(void)
{
    // Reading does not clear the code, so a second call gives the same answer. NoCodes hides the
    // stored code without erasing it.
    const int code = state().errorCodes == fakeplatform::ErrorCodes::NoCodes ? 0 : state().lastErr;
    testsupport::recordEvent("DORVUErrGet -> " + fakeplatform::hex(code));
    return code;
}

int DORVUProcSignalByPidFile(const char* pidFile, int signal)
{
    if (state().signalHook) {
        // Called before the event is recorded, so the hook sees the events up to the signal, and
        // any it records itself come first.
        state().signalHook();
    }
    testsupport::recordEvent(std::string("DORVUProcSignalByPidFile ") + pidFile + " " +
                             std::to_string(signal));
    return 0;
}

}  // extern "C"
