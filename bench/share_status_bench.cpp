// ModifyShareStatus with 1,000 shares and 10,000 entries against the
// baseline that recomputes the entries' share names for every share, both
// over the in-memory share service. Before any figure is taken, both are
// checked to leave the same statuses after the same number of stores.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "baseline/recomputing_share_status.h"
#include "fake/share_service_fake.h"
#include "support/bench_sandbox.h"
#include "support/entry_lists.h"
#include "support/pair_report.h"

namespace {

constexpr std::size_t kShares = 1000;
constexpr std::size_t kEntries = 10000;
constexpr std::size_t kEntriesPerShare = 20;  // in every other share

// Shares 0 to 3 are the four that are never changed, in mixed letter case.
std::string shareNameAt(std::size_t index)
{
    static const char* const fixed[] = {"photo", "Music", "VIDEO", "homes"};
    return index < 4 ? fixed[index] : benchsupport::shareName(index);
}

// Grouped by share as a device lists them: 20 albums of share 4, then 20
// of share 6, and so on; the odd shares hold none.
Json::Value entriesInEveryOtherShare()
{
    Json::Value list(Json::arrayValue);
    for (std::size_t i = 0; i < kEntries; ++i) {
        const std::size_t share = 4 + 2 * (i / kEntriesPerShare);
        char folder[32];
        std::snprintf(folder, sizeof folder, "/album%05zu", i);
        list.append(benchsupport::makeEntry("/" + shareNameAt(share) + folder));
    }
    return list;
}

// A mix that makes both branches store: some holding shares lack the bit,
// some shares without entries have it, and the rest already match.
std::vector<uint32_t> initialStatuses()
{
    std::vector<uint32_t> statuses;
    for (std::size_t i = 0; i < kShares; ++i) {
        statuses.push_back(i % 3 == 0 ? 0x25u : 0x05u);
    }
    return statuses;
}

void installShares()
{
    benchfake::reset();
    for (std::size_t i = 0; i < kShares; ++i) {
        benchfake::addShare(shareNameAt(i), "/volume1/" + shareNameAt(i));
    }
    benchfake::setStatuses(initialStatuses());
}

struct Outcome {
    std::vector<uint32_t> statuses;
    std::size_t stores;
};

template <typename Run>
Outcome outcomeOf(Run run)
{
    installShares();
    run();
    if (benchfake::liveRecords() != 0) {
        benchsupport::fail("a share record was not released");
    }
    return {benchfake::statuses(), benchfake::storeCount()};
}

const Json::Value& checkedEntries()
{
    static const Json::Value entries = [] {
        Json::Value list = entriesInEveryOtherShare();
        VELKIndexUtils::IndexFolderAction action;
        action.newFolders = list;
        const Outcome library = outcomeOf([&] { action.ModifyShareStatus(); });
        const Outcome recomputing =
            outcomeOf([&] { baseline::modifyShareStatusRecomputing(list); });
        if (library.statuses != recomputing.statuses || library.stores != recomputing.stores) {
            benchsupport::fail("ModifyShareStatus and the recomputing baseline disagree");
        }
        const auto initial = initialStatuses();
        for (std::size_t i = 0; i < 4; ++i) {
            if (library.statuses[i] != initial[i]) {
                benchsupport::fail("a fixed share was changed");
            }
        }
        if (library.stores == 0) {
            benchsupport::fail("nothing was stored: the input is wrong");
        }
        return list;
    }();
    return entries;
}

template <typename Run>
void timeWithFreshStatuses(benchmark::State& state, Run run)
{
    installShares();
    const auto initial = initialStatuses();
    for (auto _ : state) {
        state.PauseTiming();
        benchfake::setStatuses(initial);
        state.ResumeTiming();
        run();
    }
}

void libraryModifyShareStatus(benchmark::State& state)
{
    VELKIndexUtils::IndexFolderAction action;
    action.newFolders = checkedEntries();
    timeWithFreshStatuses(state, [&] { action.ModifyShareStatus(); });
}

void recomputingModifyShareStatus(benchmark::State& state)
{
    const Json::Value& entries = checkedEntries();
    timeWithFreshStatuses(state, [&] { baseline::modifyShareStatusRecomputing(entries); });
}

const bool registered = [] {
    benchmark::RegisterBenchmark("share_status/library/1000x10000", &libraryModifyShareStatus)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("share_status/recomputing/1000x10000",
                                 &recomputingModifyShareStatus)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5);  // over a second per run: five runs give the median
    benchreport::addComparison({"ModifyShareStatus 1000 shares x 10000 entries: speed-up",
                                "share_status/recomputing/1000x10000",
                                "share_status/library/1000x10000", benchreport::Target::AtLeast,
                                20});
    return true;
}();

}  // namespace
