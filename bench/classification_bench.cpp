// SPDX-License-Identifier: MIT
// The classification of an apply (setUpdatedIndexFolders, then
// setDeletedIndexFolders) against its floor: the copies of the entries of
// its three result lists, which any classification must make whatever it
// matches with. As context, the tests' reference classification, the nested
// scan, at the sizes where it takes milliseconds, and the growth from
// 10,000 to 100,000 entries. Before any figure is taken, the library's lists
// are checked against the nested scan (up to 1,000 entries) or a sorted-set
// classification.
#include <cstddef>
#include <map>
#include <set>
#include <string>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/figures.h"
#include "support/reference_classification.h"

namespace {

using testsupport::Classification;
using VELKIndexUtils::IndexFolderAction;

constexpr std::size_t kLargestNestedScan = 1000;

IndexFolderAction actionFor(const benchsupport::ClassificationInput& input)
{
    IndexFolderAction action;
    action.oldFolders = input.oldFolders;
    action.newFolders = input.newFolders;
    action.changedFolders = input.changedFolders;
    return action;
}

void classify(IndexFolderAction& action)
{
    action.setUpdatedIndexFolders();
    action.setDeletedIndexFolders();
    benchmark::DoNotOptimize(action.deletedFolders);
}

// Matching asks only whether some entry of the other list has the same
// path, so a sorted set gives the same lists.
Classification classifiedBySortedSet(const benchsupport::ClassificationInput& input)
{
    auto pathsOf = [](const Json::Value& list) {
        std::set<std::string> paths;
        for (const Json::Value& entry : list) {
            paths.insert(entry["path"].asString());
        }
        return paths;
    };
    Classification result;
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

Classification classifiedByReference(const benchsupport::ClassificationInput& input)
{
    return input.oldFolders.size() <= kLargestNestedScan
               ? testsupport::classifyByNestedScan(input.oldFolders, input.newFolders,
                                                   input.changedFolders)
               : classifiedBySortedSet(input);
}

// The input of size n, with the library's lists checked once against the
// reference's.
struct CheckedCase {
    benchsupport::ClassificationInput input;
    Classification lists;
};

const CheckedCase& checkedCase(std::size_t n)
{
    static std::map<std::size_t, CheckedCase> cases;
    if (auto it = cases.find(n); it != cases.end()) {
        return it->second;
    }
    CheckedCase checked{benchsupport::classificationInput(n), {}};
    IndexFolderAction action = actionFor(checked.input);
    classify(action);
    checked.lists = {action.addedFolders, action.updatedFolders, action.deletedFolders};
    const Classification reference = classifiedByReference(checked.input);
    if (checked.lists.added != reference.added || checked.lists.updated != reference.updated ||
        checked.lists.deleted != reference.deleted || checked.lists.added.empty() ||
        checked.lists.updated.empty() || checked.lists.deleted.empty()) {
        benchsupport::fail("the library's classification of " + std::to_string(n) +
                           " entries differs from the reference's, or a list is empty");
    }
    return cases.emplace(n, std::move(checked)).first->second;
}

// Fresh copies of every entry of the three result lists.
void copyEntries(const Classification& from, Classification& to)
{
    to = Classification{};
    for (const auto& [source, target] :
         {std::pair{&from.added, &to.added}, std::pair{&from.updated, &to.updated},
          std::pair{&from.deleted, &to.deleted}}) {
        for (const Json::Value& entry : *source) {
            target->append(entry);
        }
    }
    benchmark::DoNotOptimize(to);
}

void againstEntryCopies(benchmark::State& state, std::size_t n)
{
    const CheckedCase& checked = checkedCase(n);
    IndexFolderAction action = actionFor(checked.input);
    Classification copies;
    benchreport::runPaired(state, {{}, [&] { classify(action); }},
                           {{}, [&] { copyEntries(checked.lists, copies); }});
}

void againstNestedScan(benchmark::State& state, std::size_t n)
{
    const CheckedCase& checked = checkedCase(n);
    IndexFolderAction action = actionFor(checked.input);
    benchreport::runPaired(
        state, {{}, [&] { classify(action); }},
        {{}, [&] { benchmark::DoNotOptimize(classifiedByReference(checked.input)); }});
}

void growthTenfold(benchmark::State& state)
{
    IndexFolderAction small = actionFor(checkedCase(10000).input);
    IndexFolderAction large = actionFor(checkedCase(100000).input);
    benchreport::runPaired(state, {{}, [&] { classify(large); }}, {{}, [&] { classify(small); }});
}

const bool registered = [] {
    using benchreport::Target;
    for (std::size_t n : {100, 1000, 10000, 100000}) {
        const std::string size = std::to_string(n);
        benchreport::addFigure(
            {"classification/vs_entry_copies/" + size, "classification, " + size + " entries",
             "copies of the entries of its three result lists",
             n >= 10000 ? Target::AtMost : Target::None, 4},
            benchmark::kMillisecond,
            [n](benchmark::State& state) { againstEntryCopies(state, n); });
        if (n <= kLargestNestedScan) {
            benchreport::addFigure(
                {"classification/vs_nested_scan/" + size, "classification, " + size + " entries",
                 "the nested scan (the tests' reference)"},
                benchmark::kMillisecond,
                [n](benchmark::State& state) { againstNestedScan(state, n); });
        }
    }
    benchreport::addFigure(
        {"classification/growth_100000_vs_10000", "classification growth 10000 -> 100000",
         "the library at 10000 entries", Target::AtMost, 12},
        benchmark::kMillisecond, &growthTenfold);
    return true;
}();

}  // namespace
