// SPDX-License-Identifier: MIT
// velk-indexfolder apply of 10,000 entries that are all stored already and
// whose folders all exist, so that nothing changes, against its floor: a
// spawn of the no-op tool (a process start), jsoncpp's parse of the input
// file, one look-up per share and one stat per entry, and the crash-safe
// store of the styled list (write, fsync, rename, fsync of the directory).
// Once without a CHANGED file, when the command finds the changed entries
// itself from the stored list, and once with an empty one. Timed in turns.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "baseline/disk_paths.h"
#include "baseline/list_files.h"
#include "platform/velk_platform.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/figures.h"
#include "support/spawn_floor.h"

namespace {

constexpr std::size_t kEntries = 10000;
constexpr std::size_t kShares = 100;

struct Files {
    std::string newList;
    std::string noChanges;
};

// The folders are made once; the input files sit beside the stored list.
const Files& files()
{
    static const Files made = [] {
        benchsupport::prepareSandbox();
        const Json::Value folders = benchsupport::folderList(0, kEntries, kShares);
        for (const Json::Value& entry : folders) {
            testsupport::makeDirs(benchsupport::rooted("/volume1/unchanged") +
                                  entry["path"].asString());
        }
        Files written{benchsupport::rooted("/var/lib/velk/unchanged-new-list.json"),
                      benchsupport::rooted("/var/lib/velk/unchanged-no-changes.json")};
        testsupport::writeFile(written.newList, folders.toStyledString());
        testsupport::writeFile(written.noChanges, "[]\n");
        return written;
    }();
    return made;
}

void spawn(const char* program, const char* const argv[])
{
    if (benchsupport::spawnAndWait(program, argv, "/dev/null") != 0) {
        benchsupport::fail(std::string(program) + " failed");
    }
}

void applyUnchanged(bool withChangedFile)
{
    const char* const withoutChanged[] = {VELK_BENCH_COMMAND, "apply", files().newList.c_str(),
                                          nullptr};
    const char* const withChanged[] = {VELK_BENCH_COMMAND, "apply", files().newList.c_str(),
                                       files().noChanges.c_str(), nullptr};
    spawn(VELK_BENCH_COMMAND, withChangedFile ? withChanged : withoutChanged);
}

void applyAtTheFloor()
{
    const std::string tool = testsupport::indexerToolPath();
    const char* const argv[] = {tool.c_str(), nullptr};
    spawn(tool.c_str(), argv);
    const Json::Value folders = baseline::parseFile(files().newList);
    for (const std::string& diskPath : baseline::diskPathsOf(folders)) {
        if (!baseline::isFolder(diskPath)) {
            benchsupport::fail("the floor of the unchanged apply found no folder at " + diskPath);
        }
    }
    baseline::replaceDurably(folders, testsupport::confPath());
}

void requireUnchanged()
{
    if (testsupport::readFile(testsupport::confPath()) != testsupport::readFile(files().newList)) {
        benchsupport::fail("the unchanged apply did not store the list as it was");
    }
}

void unchangedAgainstFloor(benchmark::State& state, bool withChangedFile)
{
    files();  // lays out the sandbox first when this runs alone
    benchsupport::installNoopIndexer();
    // Shares of their own; their bits already follow the list.
    std::vector<testsupport::ShareEntry> shares =
        benchsupport::numberedShares(kShares, SHARE_STATUS_INDEX_FOLDER);
    for (testsupport::ShareEntry& share : shares) {
        share.location = benchsupport::rooted("/volume1/unchanged/") + share.name;
    }
    benchsupport::installShares(shares);
    testsupport::writeFile(testsupport::confPath(), testsupport::readFile(files().newList));
    if (benchsupport::indexerRunsOf([&] { applyUnchanged(withChangedFile); }) != 0) {
        benchsupport::fail("the unchanged apply ran the indexer tool");
    }
    requireUnchanged();
    benchreport::runPaired(state, {{}, [withChangedFile] { applyUnchanged(withChangedFile); }},
                           {{}, &applyAtTheFloor});
    requireUnchanged();
}

const bool registered = [] {
    const std::string size = std::to_string(kEntries);
    const std::string floor =
        "1 spawn + parse of the input + 1 look-up per share + 1 stat per entry + crash-safe store";
    benchreport::addFigure({"command/apply_unchanged_vs_floor/" + size,
                            "velk-indexfolder apply NEW, " + size + " entries, nothing changed",
                            floor, benchreport::Target::AtMost, 1.5},
                           benchmark::kMillisecond,
                           [](benchmark::State& state) { unchangedAgainstFloor(state, false); });
    benchreport::addFigure(
        {"command/apply_unchanged_changed_given_vs_floor/" + size,
         "velk-indexfolder apply NEW CHANGED, " + size + " entries, CHANGED empty", floor,
         benchreport::Target::AtMost, 1.5},
        benchmark::kMillisecond,
        [](benchmark::State& state) { unchangedAgainstFloor(state, true); });
    return true;
}();

}  // namespace
