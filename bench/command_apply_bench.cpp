// SPDX-License-Identifier: MIT
// velk-indexfolder apply of 10,000 and of 100,000 entries that are all
// stored already and whose folders all exist, so that nothing changes,
// against its floor: a spawn of the no-op tool (a process start), jsoncpp's
// parse of the input file, one look-up per share and one stat per entry, the
// stored file read and compared with the input's text, and an fsync of the
// file and of its directory (the file holds the text already: nothing is
// written or renamed).
// Once without a CHANGED file, when the command finds the changed entries
// itself from the stored list, and once with an empty one. Timed in turns.
#include <map>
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

constexpr std::size_t kShares = 100;

struct Files {
    std::string newList;
    std::string noChanges;
};

// The folders of each size are made once; the input files sit beside the
// stored list.
const Files& files(std::size_t entries)
{
    static std::map<std::size_t, Files> made;
    if (auto it = made.find(entries); it != made.end()) {
        return it->second;
    }
    benchsupport::prepareSandbox();
    const Json::Value folders = benchsupport::folderList(0, entries, kShares);
    for (const Json::Value& entry : folders) {
        testsupport::makeDirs(benchsupport::rooted("/volume1/unchanged") +
                              entry["path"].asString());
    }
    const std::string size = std::to_string(entries);
    Files written{benchsupport::rooted("/var/lib/velk/unchanged-new-list-" + size + ".json"),
                  benchsupport::rooted("/var/lib/velk/unchanged-no-changes.json")};
    testsupport::writeFile(written.newList, folders.toStyledString());
    testsupport::writeFile(written.noChanges, "[]\n");
    return made.emplace(entries, std::move(written)).first->second;
}

void spawn(const char* program, const char* const argv[])
{
    if (benchsupport::spawnAndWait(program, argv, "/dev/null") != 0) {
        benchsupport::fail(std::string(program) + " failed");
    }
}

void applyUnchanged(const Files& input, bool withChangedFile)
{
    const char* const withoutChanged[] = {VELK_BENCH_COMMAND, "apply", input.newList.c_str(),
                                          nullptr};
    const char* const withChanged[] = {VELK_BENCH_COMMAND, "apply", input.newList.c_str(),
                                       input.noChanges.c_str(), nullptr};
    spawn(VELK_BENCH_COMMAND, withChangedFile ? withChanged : withoutChanged);
}

// The input's text is the styled text of its list: the least the command
// can compare the stored file with.
void applyAtTheFloor(const Files& input)
{
    const std::string tool = testsupport::indexerToolPath();
    const char* const argv[] = {tool.c_str(), nullptr};
    spawn(tool.c_str(), argv);
    const std::string text = testsupport::readFile(input.newList);
    Json::Value folders;
    Json::Reader().parse(text, folders, true);
    for (const std::string& diskPath : baseline::diskPathsOf(folders)) {
        if (!baseline::isFolder(diskPath)) {
            benchsupport::fail("the floor of the unchanged apply found no folder at " + diskPath);
        }
    }
    baseline::keepSameText(text, testsupport::confPath());
}

void requireUnchanged(const Files& input)
{
    if (testsupport::readFile(testsupport::confPath()) != testsupport::readFile(input.newList)) {
        benchsupport::fail("the unchanged apply did not store the list as it was");
    }
}

void unchangedAgainstFloor(benchmark::State& state, std::size_t entries, bool withChangedFile)
{
    const Files& input = files(entries);  // lays out the sandbox first when this runs alone
    benchsupport::installNoopIndexer();
    // Shares of their own; their bits already follow the list.
    std::vector<testsupport::ShareEntry> shares =
        benchsupport::numberedShares(kShares, SHARE_STATUS_INDEX_FOLDER);
    for (testsupport::ShareEntry& share : shares) {
        share.location = benchsupport::rooted("/volume1/unchanged/") + share.name;
    }
    benchsupport::installShares(shares);
    testsupport::writeFile(testsupport::confPath(), testsupport::readFile(input.newList));
    if (benchsupport::indexerRunsOf([&] { applyUnchanged(input, withChangedFile); }) != 0) {
        benchsupport::fail("the unchanged apply ran the indexer tool");
    }
    requireUnchanged(input);
    benchreport::runPaired(
        state, {{}, [&input, withChangedFile] { applyUnchanged(input, withChangedFile); }},
        {{}, [&input] { applyAtTheFloor(input); }});
    requireUnchanged(input);
}

const bool registered = [] {
    const std::string floor =
        "1 spawn + parse of the input + 1 look-up per share + 1 stat per entry + compare with "
        "the stored text + fsync of the file and its directory";
    // The targets: at most 1.2x at 10,000 entries, 1.3x at 100,000.
    for (const std::size_t entries : {std::size_t(10000), std::size_t(100000)}) {
        const std::string size = std::to_string(entries);
        const double target = entries >= 100000 ? 1.3 : 1.2;
        benchreport::addFigure({"command/apply_unchanged_vs_floor/" + size,
                                "velk-indexfolder apply NEW, " + size + " entries, nothing changed",
                                floor, benchreport::Target::AtMost, target},
                               benchmark::kMillisecond, [entries](benchmark::State& state) {
                                   unchangedAgainstFloor(state, entries, false);
                               });
        benchreport::addFigure(
            {"command/apply_unchanged_changed_given_vs_floor/" + size,
             "velk-indexfolder apply NEW CHANGED, " + size + " entries, CHANGED empty", floor,
             benchreport::Target::AtMost, target},
            benchmark::kMillisecond,
            [entries](benchmark::State& state) { unchangedAgainstFloor(state, entries, true); });
    }
    return true;
}();

}  // namespace
