// onApply over the host stand-in, with the indexing daemon and the media
// server alive behind their pid files and a no-op indexer tool:
// - N folders added or updated, against the 2N runs of the tool that the
//   apply must make, as bare spawns with the library's spawn attributes;
// - 1,000 entries with nothing changed, against the same apply with a share
//   look-up per entry (baseline/per_entry_apply);
// - 100 entries with nothing changed, against its floor: one parse, one
//   save, one look-up per share, one stat per entry and the signals.
// What the apply adds on top of a floor is its own work: the lock, the
// classification, the journal, the walk of the shares.
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "baseline/list_files.h"
#include "baseline/per_entry_apply.h"
#include "platform/velk_platform.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/pair_report.h"
#include "support/paired_run.h"
#include "support/spawn_floor.h"

namespace {

using VELKIndexUtils::IndexFolderAction;

constexpr std::size_t kShares = 10;

struct ApplyCase {
    Json::Value folders;
    std::vector<std::string> diskPaths;
};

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

const ApplyCase& applyCase(std::size_t n)
{
    static std::map<std::size_t, ApplyCase> cases;
    if (auto it = cases.find(n); it != cases.end()) {
        return it->second;
    }
    installDevice();
    ApplyCase built{benchsupport::folderList(0, n, kShares), {}};
    for (const Json::Value& entry : built.folders) {
        const std::string diskPath = benchsupport::rooted("/volume1") + entry["path"].asString();
        testsupport::makeDirs(diskPath);
        built.diskPaths.push_back(diskPath);
    }
    return cases.emplace(n, std::move(built)).first->second;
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

// ---- N folders added or updated, against 2N spawns of the tool ---------

// An apply that ran the tool fewer times than its floor would look cheap.
void requireTwoRunsPerFolder(const ApplyCase& c, const std::function<void()>& run)
{
    if (benchsupport::indexerRunsOf(run) != 2 * c.diskPaths.size()) {
        benchsupport::fail("the apply did not run the indexer tool twice per folder");
    }
}

void spawnTheTool(const ApplyCase& c)
{
    const std::string tool = testsupport::indexerToolPath();
    for (const std::string& diskPath : c.diskPaths) {
        for (const char* option : {"-D", "-A"}) {
            const char* const argv[] = {tool.c_str(), option,  diskPath.c_str(),
                                        "-P",         "media", nullptr};
            if (benchsupport::spawnAndWait(tool.c_str(), argv) != 0) {
                benchsupport::fail("the no-op tool did not exit 0");
            }
        }
    }
}

// Every folder is new: the stored list is removed before each apply (not
// timed), so the apply reindexes N added folders and walks the shares.
void addedAgainstSpawns(benchmark::State& state, std::size_t n)
{
    const ApplyCase& c = applyCase(n);
    installDevice();
    IndexFolderAction action;
    requireTwoRunsPerFolder(c, [&] {
        removeStoredList();
        apply(action, c.folders, c.folders);
    });
    benchsupport::runPaired(state,
                            {&removeStoredList, [&] { apply(action, c.folders, c.folders); }},
                            {{}, [&] { spawnTheTool(c); }});
    requireClassified(action, n, 0);
}

// Every folder is stored already and was edited: N updated folders.
void updatedAgainstSpawns(benchmark::State& state, std::size_t n)
{
    const ApplyCase& c = applyCase(n);
    installDevice();
    storeList(c.folders);
    IndexFolderAction action;
    requireTwoRunsPerFolder(c, [&] { apply(action, c.folders, c.folders); });
    benchsupport::runPaired(state, {{}, [&] { apply(action, c.folders, c.folders); }},
                            {{}, [&] { spawnTheTool(c); }});
    requireClassified(action, 0, n);
}

// ---- Nothing changed ---------------------------------------------------

const Json::Value& noChanges()
{
    static const Json::Value none(Json::arrayValue);
    return none;
}

// The stored list is applied again with no changed entries: nothing is
// reindexed, the list is stored again and the daemons are signalled.
void requireUnchanged(const IndexFolderAction& action, const ApplyCase& c)
{
    requireClassified(action, 0, 0);
    if (action.newFolders != c.folders ||
        testsupport::readFile(testsupport::confPath()) != c.folders.toStyledString()) {
        benchsupport::fail("the apply did not keep and store the whole list");
    }
}

void unchangedAgainstPerEntryLookups(benchmark::State& state, std::size_t n)
{
    const ApplyCase& c = applyCase(n);
    installDevice();
    storeList(c.folders);
    IndexFolderAction library;
    IndexFolderAction perEntry;
    const auto runLibrary = [&] { apply(library, c.folders, noChanges()); };
    const auto runBaseline = [&] {
        if (baseline::applyWithPerEntryLookups(perEntry, c.folders, noChanges()) != 0) {
            benchsupport::fail("the per-entry apply failed");
        }
    };
    if (benchsupport::indexerRunsOf(runLibrary) + benchsupport::indexerRunsOf(runBaseline) != 0) {
        benchsupport::fail("an apply with nothing changed ran the indexer tool");
    }
    requireUnchanged(library, c);
    requireUnchanged(perEntry, c);
    benchsupport::runPaired(state, {{}, runLibrary}, {{}, runBaseline});
}

// One parse of the stored list, one look-up per share, one stat per entry,
// one crash-safe save and the signals: what an apply with nothing changed
// cannot do without.
void applyAtTheFloor(const Json::Value& folders)
{
    benchmark::DoNotOptimize(baseline::parseFile(testsupport::confPath()));
    std::unordered_map<std::string, std::string> locations;
    ShareRecord* record = nullptr;
    struct stat info;
    for (const Json::Value& entry : folders) {
        const std::string path = entry["path"].asString();
        const std::string share = VELKIndexUtils::getShareName(path);
        auto location = locations.find(share);
        if (location == locations.end()) {
            if (VELKShareGet(share.c_str(), &record) != 0) {
                benchsupport::fail("the floor's look-up failed");
            }
            location = locations.emplace(share, record->location).first;
        }
        const std::string diskPath =
            VELKIndexUtils::appendPath(location->second, VELKIndexUtils::getFolderPath(path));
        if (stat(diskPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            benchsupport::fail("the floor found no folder at " + diskPath);
        }
    }
    if (record != nullptr) {
        VELKShareFree(record);
    }
    baseline::replaceDurably(folders, testsupport::confPath());
    baseline::signalDaemons();
}

void unchangedAgainstFloor(benchmark::State& state, std::size_t n)
{
    const ApplyCase& c = applyCase(n);
    installDevice();
    storeList(c.folders);
    IndexFolderAction action;
    apply(action, c.folders, noChanges());
    requireUnchanged(action, c);
    benchsupport::runPaired(state, {{}, [&] { apply(action, c.folders, noChanges()); }},
                            {{}, [&] { applyAtTheFloor(c.folders); }});
    requireUnchanged(action, c);
}

// ---- Registration ------------------------------------------------------

std::string name(const char* kind, std::size_t n)
{
    return std::string("apply/") + kind + "/" + std::to_string(n);
}

void registerPaired(const std::string& benchmarkName, void (*body)(benchmark::State&, std::size_t),
                    std::size_t n)
{
    benchsupport::registerPaired(
        benchmarkName, [body, n](benchmark::State& state) { body(state, n); },
        benchmark::kMillisecond);
}

const bool registered = [] {
    using benchreport::Target;
    for (std::size_t n : {10, 100}) {
        const std::string added = name("added_vs_2N_spawns", n);
        const std::string updated = name("updated_vs_2N_spawns", n);
        registerPaired(added, &addedAgainstSpawns, n);
        registerPaired(updated, &updatedAgainstSpawns, n);
        const std::string folders = std::to_string(n) + " folders";
        const std::string floor =
            std::to_string(2 * n) + " spawns of the tool (library's attributes)";
        benchreport::addComparison(
            {"onApply, " + folders + " added", added, floor, Target::AtMost, 1.25, true});
        benchreport::addComparison(
            {"onApply, " + folders + " updated", updated, floor, Target::AtMost, 1.25, true});
    }
    const std::string perEntry = name("unchanged_vs_per_entry_lookups", 1000);
    registerPaired(perEntry, &unchangedAgainstPerEntryLookups, 1000);
    benchreport::addComparison({"onApply, 1000 entries, nothing changed", perEntry,
                                "the same apply with a look-up per entry (before)", Target::AtMost,
                                0.7, true});
    const std::string floor = name("unchanged_vs_floor", 100);
    registerPaired(floor, &unchangedAgainstFloor, 100);
    benchreport::addComparison(
        {"onApply, 100 entries, nothing changed", floor,
         "1 parse + 1 look-up per share + 1 stat per entry + 1 crash-safe save + the signals",
         Target::AtMost, 1.5, true});
    return true;
}();

}  // namespace
