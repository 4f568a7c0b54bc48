// The classification of an apply (setUpdatedIndexFolders followed by
// setDeletedIndexFolders) against two baselines, at growing list sizes: the
// plain nested scan, which reads each "path" again at every comparison, and
// the nested scan with the paths taken out once. Before any figure is taken,
// the library's three lists are checked to be identical to the baselines'.
#include <cstddef>
#include <map>
#include <set>
#include <string>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "baseline/paths_out_once_scan.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/pair_report.h"
#include "support/paired_run.h"

namespace {

using VELKIndexUtils::IndexFolderAction;

// Above this size the nested scans take minutes per run; they are measured
// up to here only.
constexpr std::size_t kLargestBaselineSize = 10000;

IndexFolderAction actionFor(const benchsupport::ClassificationInput& input)
{
    IndexFolderAction action;
    action.oldFolders = input.oldFolders;
    action.newFolders = input.newFolders;
    action.changedFolders = input.changedFolders;
    return action;
}

testsupport::Classification classifiedByLibrary(const benchsupport::ClassificationInput& input)
{
    IndexFolderAction action = actionFor(input);
    action.setUpdatedIndexFolders();
    action.setDeletedIndexFolders();
    return {action.addedFolders, action.updatedFolders, action.deletedFolders};
}

// Matching asks only whether some entry of the other list has the same
// path, so a sorted set gives the same lists; used to check the library
// where the nested scans would take too long.
testsupport::Classification classifiedBySortedSet(const benchsupport::ClassificationInput& input)
{
    auto pathsOf = [](const Json::Value& list) {
        std::set<std::string> paths;
        for (const Json::Value& entry : list) {
            paths.insert(entry["path"].asString());
        }
        return paths;
    };
    testsupport::Classification result;
    const auto stored = pathsOf(input.oldFolders);
    for (const Json::Value& changed : input.changedFolders) {
        (stored.count(changed["path"].asString()) ? result.updated : result.added).append(changed);
    }
    const auto kept = pathsOf(input.newFolders);
    for (const Json::Value& entry : input.oldFolders) {
        if (kept.count(entry["path"].asString()) == 0) {
            result.deleted.append(entry);
        }
    }
    return result;
}

void requireIdentical(const testsupport::Classification& library,
                      const testsupport::Classification& reference, const std::string& what)
{
    auto check = [&](const Json::Value& mine, const Json::Value& theirs, const char* list) {
        if (mine != theirs) {
            benchsupport::fail("library " + std::string(list) + " list (" +
                               std::to_string(mine.size()) + " entries) differs from the " + what +
                               " (" + std::to_string(theirs.size()) + " entries)");
        }
        if (mine.empty()) {
            benchsupport::fail(std::string("the ") + list + " list is empty: the input is wrong");
        }
    };
    check(library.added, reference.added, "added");
    check(library.updated, reference.updated, "updated");
    check(library.deleted, reference.deleted, "deleted");
}

// The input of size n with the library's lists for it, built and checked
// once: the library's lists must equal those of the scan with the paths taken out once (or,
// above the baseline sizes, of the sorted-set classification), and at the
// small sizes those of the plain nested scan as well. Each run of a
// baseline benchmark is checked again against these lists.
struct CheckedCase {
    benchsupport::ClassificationInput input;
    testsupport::Classification library;
};

constexpr std::size_t kLargestSetupCheckByPlainScan = 1000;

const CheckedCase& checkedCase(std::size_t n)
{
    static std::map<std::size_t, CheckedCase> cases;
    if (auto it = cases.find(n); it != cases.end()) {
        return it->second;
    }
    CheckedCase checked{benchsupport::classificationInput(n), {}};
    const auto& input = checked.input;
    checked.library = classifiedByLibrary(input);
    if (n <= kLargestSetupCheckByPlainScan) {
        requireIdentical(checked.library,
                         testsupport::classifyByNestedScan(input.oldFolders, input.newFolders,
                                                           input.changedFolders),
                         "nested scan");
    }
    if (n <= kLargestBaselineSize) {
        requireIdentical(checked.library,
                         baseline::classifyByPathsOutOnceScan(input.oldFolders, input.newFolders,
                                                              input.changedFolders),
                         "scan with the paths taken out once");
    } else {
        requireIdentical(checked.library, classifiedBySortedSet(input),
                         "sorted-set classification");
    }
    return cases.emplace(n, std::move(checked)).first->second;
}

void libraryClassification(benchmark::State& state, std::size_t n)
{
    IndexFolderAction action = actionFor(checkedCase(n).input);
    for (auto _ : state) {
        action.setUpdatedIndexFolders();
        action.setDeletedIndexFolders();
        benchmark::DoNotOptimize(action.deletedFolders);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

// What any classification must do whatever it matches with: copy every
// entry of its three result lists into fresh lists. The part of the
// library's time that no index can take away.
void entryCopiesOnly(benchmark::State& state, std::size_t n)
{
    const testsupport::Classification& library = checkedCase(n).library;
    testsupport::Classification copies;
    for (auto _ : state) {
        copies = testsupport::Classification{};
        for (const auto& [from, to] : {std::pair{&library.added, &copies.added},
                                       std::pair{&library.updated, &copies.updated},
                                       std::pair{&library.deleted, &copies.deleted}}) {
            for (const Json::Value& entry : *from) {
                to->append(entry);
            }
        }
        benchmark::DoNotOptimize(copies);
    }
}

// The growth from 10,000 to 100,000 entries, timed in turns so that the
// machine's load falls on both sizes alike.
void growthTenfold(benchmark::State& state)
{
    IndexFolderAction small = actionFor(checkedCase(kLargestBaselineSize).input);
    IndexFolderAction large = actionFor(checkedCase(10 * kLargestBaselineSize).input);
    auto classify = [](IndexFolderAction& action) {
        action.setUpdatedIndexFolders();
        action.setDeletedIndexFolders();
        benchmark::DoNotOptimize(action.deletedFolders);
    };
    benchsupport::runPaired(state, {{}, [&] { classify(large); }}, {{}, [&] { classify(small); }});
}

template <testsupport::Classification (*classify)(const Json::Value&, const Json::Value&,
                                                  const Json::Value&)>
void baselineClassification(benchmark::State& state, std::size_t n)
{
    const CheckedCase& checked = checkedCase(n);
    const auto& input = checked.input;
    testsupport::Classification result;
    for (auto _ : state) {
        result = classify(input.oldFolders, input.newFolders, input.changedFolders);
        benchmark::DoNotOptimize(result);
    }
    requireIdentical(checked.library, result, "baseline of this run");
}

std::string name(const char* kind, std::size_t n)
{
    return std::string("classification/") + kind + "/" + std::to_string(n);
}

const bool registered = [] {
    using benchreport::Target;
    for (std::size_t n : {100, 1000, 10000, 100000}) {
        benchmark::RegisterBenchmark(name("library", n).c_str(), &libraryClassification, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (n > kLargestBaselineSize) {
            continue;
        }
        auto* nested = benchmark::RegisterBenchmark(
            name("nested_scan", n).c_str(),
            &baselineClassification<testsupport::classifyByNestedScan>, n);
        nested->Unit(benchmark::kMillisecond)->UseRealTime();
        auto* pathsOutOnce = benchmark::RegisterBenchmark(
            name("paths_out_once_scan", n).c_str(),
            &baselineClassification<baseline::classifyByPathsOutOnceScan>, n);
        pathsOutOnce->Unit(benchmark::kMillisecond)->UseRealTime();
        if (n == kLargestBaselineSize) {
            // Half a minute per run: one run, taken as it is.
            nested->Iterations(1)->Repetitions(1);
            // About a second per run: five runs give the median.
            pathsOutOnce->Repetitions(5);
        }
        const std::string size = std::to_string(n) + " entries";
        benchreport::addComparison({"classification, " + size + ": speed-up over the nested scan",
                                    name("nested_scan", n), name("library", n)});
        benchreport::addComparison(
            {"classification, " + size + ": speed-up over the scan with the paths taken out once",
             name("paths_out_once_scan", n), name("library", n),
             n == kLargestBaselineSize ? Target::AtLeast : Target::None, 20});
    }
    benchmark::RegisterBenchmark(name("entry_copies_only", kLargestBaselineSize).c_str(),
                                 &entryCopiesOnly, kLargestBaselineSize)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchreport::addComparison({"classification, 10000 entries, against its entry copies alone",
                                name("library", kLargestBaselineSize),
                                name("entry_copies_only", kLargestBaselineSize)});
    benchsupport::registerPaired("classification/growth_100000_vs_10000", &growthTenfold,
                                 benchmark::kMillisecond);
    benchreport::addComparison({"classification growth 10000 -> 100000",
                                "classification/growth_100000_vs_10000",
                                "the library at 10000 entries", Target::AtMost, 12, true});
    return true;
}();

}  // namespace
