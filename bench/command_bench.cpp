// SPDX-License-Identifier: MIT
// velk-indexfolder's dry run of 100,000 entries, every one of whose folders
// is missing, against its floor: a spawn of the no-op tool (a process
// start), jsoncpp's parse of the same input file, and one look-up per share
// and one stat per entry of it. Once over no stored list, and once over a
// stored list of 100,000 other entries, whose folders are missing too: then
// the floor also parses the stored list and stats each stored folder, since
// the new list holds none of them and the plan must look at each. Timed in
// turns, one run each: every step of the command must be linear in the
// entries.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "baseline/disk_paths.h"
#include "baseline/list_files.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/figures.h"
#include "support/spawn_floor.h"

namespace {

constexpr std::size_t kEntries = 100000;
constexpr std::size_t kShares = 100;

// The shares exist, the folders do not, and nothing is stored yet.
const std::string& newListFile()
{
    static const std::string path = [] {
        benchsupport::prepareSandbox();
        const std::string file = benchsupport::rooted("/var/lib/velk/dry-run-new-list.json");
        testsupport::writeFile(file,
                               benchsupport::folderList(0, kEntries, kShares).toStyledString());
        return file;
    }();
    return path;
}

void spawn(const char* program, const char* const argv[])
{
    if (benchsupport::spawnAndWait(program, argv, "/dev/null") != 0) {
        benchsupport::fail(std::string(program) + " failed");
    }
}

// 100,000 entries that the new list does not hold, stored beside it.
const std::string& storedListText()
{
    static const std::string text =
        benchsupport::folderList(kEntries, kEntries, kShares).toStyledString();
    return text;
}

void dryRun()
{
    const char* const argv[] = {VELK_BENCH_COMMAND, "apply", newListFile().c_str(), "--dry-run",
                                nullptr};
    spawn(VELK_BENCH_COMMAND, argv);
}

void dryRunAtTheFloor()
{
    const std::string tool = testsupport::indexerToolPath();
    const char* const argv[] = {tool.c_str(), nullptr};
    spawn(tool.c_str(), argv);
    std::size_t missing = 0;
    for (const std::string& diskPath : baseline::diskPathsOf(baseline::parseFile(newListFile()))) {
        missing += !baseline::isFolder(diskPath);
    }
    if (missing != kEntries) {
        benchsupport::fail("the floor of the dry run found a folder");
    }
}

// The floor over the stored list: both lists parsed, each folder stat'ed.
void dryRunOverStoredAtTheFloor()
{
    dryRunAtTheFloor();
    std::size_t missing = 0;
    for (const std::string& diskPath :
         baseline::diskPathsOf(baseline::parseFile(testsupport::confPath()))) {
        missing += !baseline::isFolder(diskPath);
    }
    if (missing != kEntries) {
        benchsupport::fail("the floor of the dry run found a stored folder");
    }
}

void dryRunAgainstFloor(benchmark::State& state, bool overStoredList)
{
    newListFile();  // lays out the sandbox first when this runs alone
    benchsupport::installNoopIndexer();
    // Shares of their own, whose folders no other benchmark makes.
    std::vector<testsupport::ShareEntry> shares = benchsupport::numberedShares(kShares);
    for (testsupport::ShareEntry& share : shares) {
        share.location = benchsupport::rooted("/volume1/dry-run/") + share.name;
    }
    benchsupport::installShares(shares);
    std::remove(testsupport::confPath().c_str());
    if (!overStoredList) {
        benchreport::runPaired(state, {{}, &dryRun}, {{}, &dryRunAtTheFloor});
        return;
    }
    testsupport::writeFile(testsupport::confPath(), storedListText());
    benchreport::runPaired(state, {{}, &dryRun}, {{}, &dryRunOverStoredAtTheFloor});
    // The JSON report's pair that follows dries the same list over nothing.
    std::remove(testsupport::confPath().c_str());
}

const bool registered = [] {
    benchreport::addFigure({"command/dry_run_missing_vs_floor/100000",
                            "velk-indexfolder apply --dry-run, 100000 entries, folders missing",
                            "1 spawn + parse of the input + 1 look-up per share + 1 stat per entry",
                            benchreport::Target::AtMost, 2},
                           benchmark::kMillisecond,
                           [](benchmark::State& state) { dryRunAgainstFloor(state, false); })
        ->Iterations(1);
    benchreport::addFigure(
        {"command/dry_run_missing_over_stored_vs_floor/100000",
         "velk-indexfolder apply --dry-run, 100000 entries, folders missing, over 100000 "
         "other stored entries",
         "1 spawn + parse of the input and of the stored list + 1 look-up per share + 1 stat "
         "per new entry and per stored entry",
         benchreport::Target::AtMost, 2},
        benchmark::kMillisecond, [](benchmark::State& state) { dryRunAgainstFloor(state, true); })
        ->Iterations(1);
    return true;
}();

}  // namespace
