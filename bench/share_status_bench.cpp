// ModifyShareStatus against the baseline that recomputes the entries' share
// names for every share, both over the in-memory share service, at the size
// of a real device (20 shares, 1,000 entries) and at a large one (1,000
// shares, 10,000 entries). Before any figure is taken, both are checked to
// leave the same statuses after the same number of stores.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "baseline/recomputing_share_status.h"
#include "fake/share_service_fake.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/json_test_helpers.h"
#include "support/pair_report.h"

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

// Every other share after the fixed ones holds entries, the others none;
// grouped by share as a device lists them: all albums of share 4, then all
// of share 6, and so on.
Json::Value entriesInEveryOtherShare(const Size& size)
{
    const std::size_t holding = (size.shares - kFixedShares) / 2;
    const std::size_t perShare = (size.entries + holding - 1) / holding;
    Json::Value list(Json::arrayValue);
    for (std::size_t i = 0; i < size.entries; ++i) {
        const std::size_t share = kFixedShares + 2 * (i / perShare);
        char folder[32];
        std::snprintf(folder, sizeof folder, "/album%05zu", i);
        list.append(testsupport::folderEntry("/" + shareNameAt(share) + folder));
    }
    return list;
}

// A mix that makes both branches store: some holding shares lack the bit,
// some shares without entries have it, and the rest already match.
std::vector<uint32_t> initialStatuses(const Size& size)
{
    std::vector<uint32_t> statuses;
    for (std::size_t i = 0; i < size.shares; ++i) {
        statuses.push_back(i % 3 == 0 ? 0x25u : 0x05u);
    }
    return statuses;
}

void installShares(const Size& size)
{
    benchfake::reset();
    for (std::size_t i = 0; i < size.shares; ++i) {
        benchfake::addShare(shareNameAt(i), "/volume1/" + shareNameAt(i));
    }
    benchfake::setStatuses(initialStatuses(size));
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
    if (benchfake::liveRecords() != 0) {
        benchsupport::fail("a share record was not released");
    }
    return {benchfake::statuses(), benchfake::storeCount()};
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
    const Outcome recomputing =
        outcomeOf(size, [&] { baseline::modifyShareStatusRecomputing(list); });
    if (library.statuses != recomputing.statuses || library.stores != recomputing.stores) {
        benchsupport::fail("ModifyShareStatus and the recomputing baseline disagree");
    }
    const auto initial = initialStatuses(size);
    for (std::size_t i = 0; i < kFixedShares; ++i) {
        if (library.statuses[i] != initial[i]) {
            benchsupport::fail("a fixed share was changed");
        }
    }
    if (library.stores == 0) {
        benchsupport::fail("nothing was stored: the input is wrong");
    }
    return checked.emplace(size.shares, std::move(list)).first->second;
}

template <typename Run>
void timeWithFreshStatuses(benchmark::State& state, const Size& size, Run run)
{
    installShares(size);
    const auto initial = initialStatuses(size);
    for (auto _ : state) {
        state.PauseTiming();
        benchfake::setStatuses(initial);
        state.ResumeTiming();
        run();
    }
}

void libraryModifyShareStatus(benchmark::State& state, Size size)
{
    VELKIndexUtils::IndexFolderAction action;
    action.newFolders = checkedEntries(size);
    timeWithFreshStatuses(state, size, [&] { action.ModifyShareStatus(); });
}

void recomputingModifyShareStatus(benchmark::State& state, Size size)
{
    const Json::Value& entries = checkedEntries(size);
    timeWithFreshStatuses(state, size, [&] { baseline::modifyShareStatusRecomputing(entries); });
}

const bool registered = [] {
    for (const Size size : {Size{20, 1000}, Size{1000, 10000}}) {
        const std::string shape = std::to_string(size.shares) + "x" + std::to_string(size.entries);
        const std::string library = "share_status/library/" + shape;
        const std::string recomputing = "share_status/recomputing/" + shape;
        benchmark::RegisterBenchmark(library.c_str(), &libraryModifyShareStatus, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        auto* baseline =
            benchmark::RegisterBenchmark(recomputing.c_str(), &recomputingModifyShareStatus, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        if (size.shares >= 1000) {
            baseline->Repetitions(5);  // over a second per run: five runs give the median
        }
        // The large device keeps the target it always had; the real one is
        // reported as it is.
        const bool large = size.shares >= 1000;
        benchreport::addComparison(
            {"ModifyShareStatus, " + std::to_string(size.shares) + " shares x " +
                 std::to_string(size.entries) + " entries: speed-up",
             recomputing, library, large ? benchreport::Target::AtLeast : benchreport::Target::None,
             20});
    }
    return true;
}();

}  // namespace
