// SPDX-License-Identifier: MIT
// onApply over the host stand-in, with the indexing daemon and the media
// server alive behind their pid files and a no-op indexer tool, against its
// floor: one parse of the stored list, one look-up per share and one stat
// per entry, the crash-safe write of the list and the signals; and when the
// apply owes runs of the indexer tool, also the crash-safe write of the
// pairs it owes before the list, the 2 runs per folder as bare spawns with
// the library's spawn attributes, one walk of the shares (their bits already
// follow the list, so nothing is stored) and the removal of the queue with
// an fsync of its directory. When nothing changed, the file already holds
// the text: the floor reads it and compares it with the text, and fsyncs the
// file and its directory, in place of the write and the rename. What the apply adds on top is its own work:
// the locks, the classification, the checks of each path.
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "baseline/apply_floor.h"
#include "platform/velk_platform.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/figures.h"
#include "support/spawn_floor.h"

namespace {

using VELKIndexUtils::IndexFolderAction;

constexpr std::size_t kShares = 10;

// The shares already carry the index folder bit, as after earlier applies,
// so the walk of the shares stores nothing and every run costs the same.
// Other benchmarks of this process replace the share database, and runs are
// interleaved: each run of a benchmark here installs its device first.
void installDevice()
{
    benchsupport::prepareSandbox();
    benchsupport::startDaemons();
    benchsupport::drainDaemonReports();
    benchsupport::installNoopIndexer();
    benchsupport::installShares(benchsupport::numberedShares(kShares, SHARE_STATUS_INDEX_FOLDER));
}

// The list of n folders, with the folders made on disk once.
const Json::Value& folderList(std::size_t n)
{
    static std::map<std::size_t, Json::Value> lists;
    if (auto it = lists.find(n); it != lists.end()) {
        return it->second;
    }
    installDevice();
    Json::Value folders = benchsupport::folderList(0, n, kShares);
    for (const Json::Value& entry : folders) {
        testsupport::makeDirs(benchsupport::rooted("/volume1") + entry["path"].asString());
    }
    return lists.emplace(n, std::move(folders)).first->second;
}

void removeStoredList()
{
    std::remove(testsupport::confPath().c_str());
}

void storeList(const Json::Value& folders)
{
    if (VELKIndexUtils::IndexFolderConfSave(folders) != 0) {
        benchsupport::fail("IndexFolderConfSave failed");
    }
}

void apply(IndexFolderAction& action, const Json::Value& newList, const Json::Value& changed)
{
    if (action.onApply(newList, changed) != 0) {
        benchsupport::fail("onApply failed");
    }
}

void requireClassified(const IndexFolderAction& action, std::size_t added, std::size_t updated)
{
    if (action.addedFolders.size() != added || action.updatedFolders.size() != updated ||
        !action.deletedFolders.empty()) {
        benchsupport::fail("the apply did not classify the folders as expected");
    }
}

// ---- The floor ---------------------------------------------------------

void spawnTheTool(const std::vector<std::string>& diskPaths)
{
    const std::string tool = testsupport::indexerToolPath();
    for (const std::string& diskPath : diskPaths) {
        for (const char* option : {"-D", "-A"}) {
            const char* const argv[] = {tool.c_str(), option,  diskPath.c_str(),
                                        "-P",         "media", nullptr};
            if (benchsupport::spawnAndWait(tool.c_str(), argv) != 0) {
                benchsupport::fail("the no-op tool did not exit 0");
            }
        }
    }
}

void applyAtTheFloor(const Json::Value& folders, const Json::Value& changed, bool stored)
{
    baseline::applyAtTheFloor(folders, changed, stored, spawnTheTool);
}

// ---- The cases -----------------------------------------------------------

// An apply that ran the tool fewer times than its floor would look cheap.
void requireRuns(std::size_t runs, const std::function<void()>& apply)
{
    if (benchsupport::indexerRunsOf(apply) != runs) {
        benchsupport::fail("the apply did not run the indexer tool as often as its floor");
    }
}

const Json::Value& noChanges()
{
    static const Json::Value none(Json::arrayValue);
    return none;
}

enum class Change { Added, Updated, Nothing };

// Added: the stored list is removed before each apply (not timed), so every
// folder is new. Updated: every folder is stored already and was edited.
// Nothing: the stored list is applied again with no changed entries.
void againstFloor(benchmark::State& state, Change change, std::size_t n)
{
    const Json::Value& folders = folderList(n);
    installDevice();
    storeList(folders);
    const Json::Value& changed = change == Change::Nothing ? noChanges() : folders;
    const bool stored = change == Change::Nothing;
    baseline::styledTextOf(folders);  // made before any run
    const auto prepare = [change] {
        if (change == Change::Added) {
            removeStoredList();
        }
    };
    IndexFolderAction action;
    const auto runLibrary = [&] {
        prepare();
        apply(action, folders, changed);
    };
    requireRuns(2 * changed.size(), runLibrary);
    requireRuns(2 * changed.size(), [&] {
        prepare();
        applyAtTheFloor(folders, changed, stored);
    });
    benchreport::runPaired(state, {prepare, [&] { apply(action, folders, changed); }},
                           {prepare, [&] { applyAtTheFloor(folders, changed, stored); }});
    requireClassified(action, change == Change::Added ? n : 0, change == Change::Updated ? n : 0);
    if (testsupport::readFile(testsupport::confPath()) != folders.toStyledString()) {
        benchsupport::fail("the apply did not store the whole list");
    }
}

const bool registered = [] {
    const struct {
        Change change;
        const char* name;
        const char* what;
        std::size_t sizes[2];
    } cases[] = {{Change::Added, "added", " folders added", {10, 100}},
                 {Change::Updated, "updated", " folders updated", {10, 100}},
                 {Change::Nothing, "unchanged", " entries, nothing changed", {100, 1000}}};
    for (const auto& c : cases) {
        for (std::size_t n : c.sizes) {
            const std::string size = std::to_string(n);
            const bool owes = c.change != Change::Nothing;
            benchreport::addFigure(
                {std::string("apply/") + c.name + "_vs_floor/" + size, "onApply, " + size + c.what,
                 owes ? "parse + look-ups + stats + owed write + save + signals + " +
                            std::to_string(2 * n) + " spawns + walk + owed removal"
                      : "parse + 1 look-up per share + 1 stat per entry + compare with the stored "
                        "text + fsync of the file and its directory + signals",
                 benchreport::Target::AtMost, owes ? 1.25 : 1.5},
                benchmark::kMillisecond, [change = c.change, n](benchmark::State& state) {
                    againstFloor(state, change, n);
                });
        }
    }
    return true;
}();

}  // namespace
