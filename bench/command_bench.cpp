// velk-indexfolder's dry run of 100,000 entries, every one of whose folders
// is missing, against the library's own classification of 100,000 entries
// (the input of classification_bench.cpp), timed in turns: every step of the
// command must be linear in the entries.
#include <string>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/pair_report.h"
#include "support/paired_run.h"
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

void dryRun()
{
    const char* const argv[] = {VELK_BENCH_COMMAND, "apply", newListFile().c_str(), "--dry-run",
                                nullptr};
    if (benchsupport::spawnAndWait(VELK_BENCH_COMMAND, argv, "/dev/null") != 0) {
        benchsupport::fail("the dry run of velk-indexfolder failed");
    }
}

void dryRunAgainstClassification(benchmark::State& state)
{
    newListFile();  // lays out the sandbox first when this runs alone
    benchsupport::installShares(benchsupport::numberedShares(kShares));
    std::remove(testsupport::confPath().c_str());
    const benchsupport::ClassificationInput input = benchsupport::classificationInput(kEntries);
    VELKIndexUtils::IndexFolderAction action;
    action.oldFolders = input.oldFolders;
    action.newFolders = input.newFolders;
    action.changedFolders = input.changedFolders;
    benchsupport::runPaired(state, {{}, &dryRun}, {{}, [&] {
                                                       action.setUpdatedIndexFolders();
                                                       action.setDeletedIndexFolders();
                                                   }});
}

const bool registered = [] {
    benchsupport::registerPaired("command/dry_run_missing_vs_classification/100000",
                                 &dryRunAgainstClassification, benchmark::kMillisecond)
        ->Iterations(1);
    benchreport::addComparison({"velk-indexfolder apply --dry-run, 100000 entries, folders missing",
                                "command/dry_run_missing_vs_classification/100000",
                                "the library's classification of 100000 entries",
                                benchreport::Target::AtMost, 2, true});
    return true;
}();

}  // namespace
