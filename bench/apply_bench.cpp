// onApply with N changed folders and a no-op indexer tool, over the host
// stand-in, against its floor: the 2N runs of the tool that the apply must
// make ("-D" and "-A" per folder), as bare posix_spawn + waitpid calls.
// What the apply adds on top is its own work: reading and saving the list,
// the share look-ups and stats, the signals and the walk of the shares.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "platform/velk_platform.h"
#include "support/bare_spawn.h"
#include "support/bench_sandbox.h"
#include "support/device_setup.h"
#include "support/entry_lists.h"
#include "support/pair_report.h"
#include "support/paired_run.h"

namespace {

constexpr std::size_t kShares = 10;

struct ApplyCase {
    Json::Value folders;
    std::vector<std::string> diskPaths;
};

// The shares already carry the index folder bit, as after earlier applies,
// so the walk of the shares stores nothing and every run costs the same.
void installDevice()
{
    benchsupport::prepareHostDevice();
    benchsupport::installNoopIndexer();
    benchsupport::writeShareDatabase(
        benchsupport::numberedShares(kShares, SHARE_STATUS_INDEX_FOLDER));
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
        const std::string path = entry["path"].asString();
        const std::string diskPath = benchsupport::rooted("/volume1/") + path.substr(1);
        benchsupport::makeDirs(diskPath);
        built.diskPaths.push_back(diskPath);
    }
    return cases.emplace(n, std::move(built)).first->second;
}

void removeStoredList()
{
    benchsupport::removeFile(benchsupport::rooted("/usr/velk/etc/index_folder.conf"));
}

void requireClassified(const VELKIndexUtils::IndexFolderAction& action, std::size_t added,
                       std::size_t updated)
{
    if (action.addedFolders.size() != added || action.updatedFolders.size() != updated ||
        !action.deletedFolders.empty()) {
        benchsupport::fail("the apply did not classify the folders as expected");
    }
}

// An apply that ran the tool fewer times than its floor would look cheap.
void requireTwoRunsPerFolder(const ApplyCase& c, const std::function<void()>& apply)
{
    if (benchsupport::indexerRunsOf(apply) != 2 * c.diskPaths.size()) {
        benchsupport::fail("the apply did not run the indexer tool twice per folder");
    }
}

// The 2N runs of the tool that an apply of these folders must make.
void spawnTheTool(const ApplyCase& c)
{
    const std::string tool = benchsupport::indexerPath();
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

void apply(VELKIndexUtils::IndexFolderAction& action, const ApplyCase& c)
{
    if (action.onApply(c.folders, c.folders) != 0) {
        benchsupport::fail("onApply failed");
    }
}

// Every folder is new: the stored list is removed before each apply (not
// timed), so the apply reindexes N added folders and walks the shares.
void addedAgainstFloor(benchmark::State& state, std::size_t n)
{
    const ApplyCase& c = applyCase(n);
    installDevice();
    VELKIndexUtils::IndexFolderAction action;
    requireTwoRunsPerFolder(c, [&] {
        removeStoredList();
        apply(action, c);
    });
    benchsupport::runPaired(state, {&removeStoredList, [&] { apply(action, c); }},
                            {{}, [&] { spawnTheTool(c); }});
    requireClassified(action, n, 0);
}

// Every folder is stored already and was edited: N updated folders.
void updatedAgainstFloor(benchmark::State& state, std::size_t n)
{
    const ApplyCase& c = applyCase(n);
    installDevice();
    if (VELKIndexUtils::IndexFolderConfSave(c.folders) != 0) {
        benchsupport::fail("IndexFolderConfSave failed");
    }
    VELKIndexUtils::IndexFolderAction action;
    requireTwoRunsPerFolder(c, [&] { apply(action, c); });
    benchsupport::runPaired(state, {{}, [&] { apply(action, c); }}, {{}, [&] { spawnTheTool(c); }});
    requireClassified(action, 0, n);
}

std::string name(const char* kind, std::size_t n)
{
    return std::string("apply/") + kind + "/" + std::to_string(n);
}

const bool registered = [] {
    for (std::size_t n : {10, 100}) {
        const std::string added = name("onApply_added_vs_2N_spawns", n);
        const std::string updated = name("onApply_updated_vs_2N_spawns", n);
        benchsupport::registerPaired(
            added, [n](benchmark::State& state) { addedAgainstFloor(state, n); },
            benchmark::kMillisecond);
        benchsupport::registerPaired(
            updated, [n](benchmark::State& state) { updatedAgainstFloor(state, n); },
            benchmark::kMillisecond);
        const std::string folders = std::to_string(n) + " folders";
        const std::string floor = "floor: " + std::to_string(2 * n) + " bare spawns of the tool";
        benchreport::addComparison({"onApply, " + folders + " added, vs 2N spawns", added, floor,
                                    benchreport::Target::AtMost, 1.25, true});
        benchreport::addComparison({"onApply, " + folders + " updated, vs 2N spawns", updated,
                                    floor, benchreport::Target::AtMost, 1.25, true});
    }
    return true;
}();

}  // namespace
