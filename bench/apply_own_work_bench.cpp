// SPDX-License-Identifier: MIT
// The library's own work in an apply of 10 / 100 added folders, the runs of
// the indexer tool left out: onApply over the tests' recording fake, whose
// runs start no process, against the floor of the apply without its spawns
// (one parse of the stored list, one look-up per share and one stat per
// entry, the crash-safe write of the owed pairs, the crash-safe save, the
// signals, one walk of the shares, the removal of the queue). The spawns
// are the same for both sides and would hide what the library adds.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "baseline/apply_floor.h"
#include "fake/recording_platform.h"
#include "platform/velk_platform.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/figures.h"

namespace {

constexpr std::size_t kShares = 10;

std::size_t& runs()
{
    static std::size_t count = 0;
    return count;
}

// Shares that already carry the index folder bit, so the walk stores
// nothing; the fake's log is emptied at each run, so it never grows.
void installDevice()
{
    benchsupport::prepareSandbox();
    fakeplatform::reset();
    for (std::size_t share = 0; share < kShares; ++share) {
        const std::string name = benchsupport::shareName(share);
        const std::string location = benchsupport::rooted("/volume1/" + name);
        testsupport::makeDirs(location);
        fakeplatform::addShare(name, location, SHARE_STATUS_INDEX_FOLDER);
    }
    fakeplatform::setRunHook([](const std::string&, const std::string&) {
        ++runs();
        testsupport::clearEvents();
    });
}

void addedAgainstFloor(benchmark::State& state, std::size_t n)
{
    installDevice();
    const Json::Value folders = benchsupport::folderList(0, n, kShares);
    for (const Json::Value& entry : folders) {
        testsupport::makeDirs(benchsupport::rooted("/volume1") + entry["path"].asString());
    }
    const auto removeStored = [] {
        std::remove(testsupport::confPath().c_str());
        testsupport::clearEvents();
    };
    VELKIndexUtils::IndexFolderAction action;
    const auto apply = [&] {
        if (action.onApply(folders, folders) != 0) {
            benchsupport::fail("onApply failed");
        }
    };
    const auto noRuns = [](const std::vector<std::string>&) {};
    removeStored();
    runs() = 0;
    apply();
    if (runs() != 2 * n || action.addedFolders.size() != n ||
        testsupport::readFile(testsupport::confPath()) != folders.toStyledString()) {
        benchsupport::fail("the apply did not store the list and owe every folder its runs");
    }
    benchreport::runPaired(
        state, {removeStored, apply},
        {removeStored, [&] { baseline::applyAtTheFloor(folders, folders, false, noRuns); }});
}

const bool registered = [] {
    for (std::size_t n : {10, 100}) {
        const std::string size = std::to_string(n);
        benchreport::addFigure(
            {"apply/added_without_spawns_vs_floor/" + size,
             "onApply, " + size + " folders added, the indexer's runs left out",
             "parse + look-ups + stats + owed write + save + signals + walk + owed removal",
             benchreport::Target::AtMost, 1.5},
            benchmark::kMillisecond, [n](benchmark::State& state) { addedAgainstFloor(state, n); });
    }
    return true;
}();

}  // namespace
