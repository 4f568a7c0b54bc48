// SPDX-License-Identifier: MIT
// ModifyShareStatus against its floor, over the tests' recording fake of the
// share service, at the size of a real device (20 shares, 1,000 entries) and
// at a large one (1,000 shares, 10,000 entries). The floor takes the share
// names of the entries once into a hash set, walks the shares once and, after
// the walk, looks up and stores each share whose bit must change, with only
// that bit changed. Before any figure is taken, both are checked to leave
// the same statuses after the same stores, with no call refused during the
// walk and no record left unreleased.
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "fake/recording_platform.h"
#include "platform/velk_platform.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/figures.h"
#include "support/json_test_helpers.h"
#include "support/reference_classification.h"
#include "support/test_support.h"

namespace {

// Shares 0 to 3 are the four that are never changed, in mixed letter case.
constexpr std::size_t kFixedShares = 4;

struct Size {
    std::size_t shares;
    std::size_t entries;
};

std::string shareNameAt(std::size_t index)
{
    static const char* const fixed[kFixedShares] = {"photo", "Music", "VIDEO", "homes"};
    return index < kFixedShares ? fixed[index] : benchsupport::shareName(index);
}

// Every other share after the fixed ones holds entries, grouped by share as
// a device lists them: all albums of share 4, then all of share 6, and so on.
Json::Value entriesInEveryOtherShare(const Size& size)
{
    const std::size_t holding = (size.shares - kFixedShares) / 2;
    const std::size_t perShare = (size.entries + holding - 1) / holding;
    Json::Value list(Json::arrayValue);
    for (std::size_t i = 0; i < size.entries; ++i) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "/album%05zu", i);
        list.append(testsupport::folderEntry("/" + shareNameAt(kFixedShares + 2 * (i / perShare)) +
                                             folder));
    }
    return list;
}

// A mix that makes both branches store: some holding shares lack the bit,
// some shares without entries have it, and the rest already match. Untimed,
// before each call: the fake forgets its event log too.
void installShares(const Size& size)
{
    fakeplatform::reset();
    for (std::size_t i = 0; i < size.shares; ++i) {
        fakeplatform::addShare(shareNameAt(i), "/volume1/" + shareNameAt(i),
                               i % 3 == 0 ? 0x25u : 0x05u);
    }
}

void storeBit(const std::string& name, bool holds)
{
    ShareRecord* fresh = nullptr;
    if (VELKShareGet(name.c_str(), &fresh) == 0 && fresh != nullptr) {
        fresh->status = holds ? fresh->status | SHARE_STATUS_INDEX_FOLDER
                              : fresh->status & ~SHARE_STATUS_INDEX_FOLDER;
        VELKShareSet(name.c_str(), fresh, 0);
    }
    if (fresh != nullptr) {
        VELKShareFree(fresh);
    }
}

void modifyShareStatusAtTheFloor(const Json::Value& entries)
{
    std::unordered_set<std::string> holding;
    for (const Json::Value& entry : entries) {
        holding.insert(VELKIndexUtils::getShareName(entry["path"].asString()));
    }
    std::vector<std::pair<std::string, bool>> changes;
    ShareDB* db = VELKShareDBOpen();
    ShareRecord* record = nullptr;
    while (db != nullptr && VELKShareDBCursorGet(db, &record) == 0) {
        const bool holds = holding.count(record->name) != 0;
        if (!testsupport::isFixedShare(record->name) &&
            holds != ((record->status & SHARE_STATUS_INDEX_FOLDER) != 0)) {
            changes.emplace_back(record->name, holds);
        }
    }
    if (db != nullptr) {
        VELKShareDBClose(db);
    }
    if (record != nullptr) {
        VELKShareFree(record);
    }
    for (const auto& [name, holds] : changes) {
        storeBit(name, holds);
    }
}

struct Outcome {
    std::vector<uint32_t> statuses;
    std::size_t stores;
};

template <typename Run>
Outcome outcomeOf(const Size& size, Run run)
{
    installShares(size);
    run();
    if (fakeplatform::liveRecords() != 0 || !fakeplatform::nestedCalls().empty()) {
        benchsupport::fail("a record was left unreleased or a call was refused during the walk");
    }
    Outcome outcome{{}, testsupport::eventsStartingWith({"VELKShareSet "}).size()};
    for (std::size_t i = 0; i < size.shares; ++i) {
        outcome.statuses.push_back(fakeplatform::shareStatus(shareNameAt(i)));
    }
    return outcome;
}

const Json::Value& checkedEntries(const Size& size)
{
    static std::map<std::size_t, Json::Value> checked;
    if (auto it = checked.find(size.shares); it != checked.end()) {
        return it->second;
    }
    Json::Value list = entriesInEveryOtherShare(size);
    VELKIndexUtils::IndexFolderAction action;
    action.newFolders = list;
    const Outcome library = outcomeOf(size, [&] { action.ModifyShareStatus(); });
    const Outcome floor = outcomeOf(size, [&] { modifyShareStatusAtTheFloor(list); });
    if (library.statuses != floor.statuses || library.stores != floor.stores ||
        library.stores == 0) {
        benchsupport::fail("ModifyShareStatus and its floor disagree, or nothing was stored");
    }
    return checked.emplace(size.shares, std::move(list)).first->second;
}

void againstFloor(benchmark::State& state, Size size)
{
    VELKIndexUtils::IndexFolderAction action;
    action.newFolders = checkedEntries(size);
    const auto install = [size] { installShares(size); };
    benchreport::runPaired(state, {install, [&] { action.ModifyShareStatus(); }},
                           {install, [&] { modifyShareStatusAtTheFloor(action.newFolders); }});
}

const bool registered = [] {
    for (const Size size : {Size{20, 1000}, Size{1000, 10000}}) {
        const std::string shares = std::to_string(size.shares);
        const std::string entries = std::to_string(size.entries);
        benchreport::addFigure(
            {"share_status/vs_floor/" + shares + "x" + entries,
             "ModifyShareStatus, " + shares + " shares x " + entries + " entries",
             "1 pass into a hash set of share names + 1 walk + a look-up and store per change",
             benchreport::Target::AtMost, 1.5},
            benchmark::kMicrosecond,
            [size](benchmark::State& state) { againstFloor(state, size); });
    }
    return true;
}();

}  // namespace
