// SPDX-License-Identifier: MIT
// IndexFolderConfOpen and IndexFolderConfSave against the least that each
// must do, with the daemons alive behind their pid files: the open of
// 10,000 entries against an input file stream and jsoncpp's own parse of
// the same file; the save of 10 to 10,000 entries against the least save:
// the same bytes made in one pass into one reserved string
// (baseline/styled_list.h), then the crash-safe replacement (temporary
// file, write, fsync, rename, fsync of the directory) and the signals.
// As context, the save against the same replacement of jsoncpp's own text
// (toStyledString), the floor of a library that writes with jsoncpp; and
// the crash-safe replacement against the single synced write (open with
// O_SYNC, one write, the signals, close), which leaves a cut file after a
// crash: what crash safety costs on its own.
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "baseline/list_files.h"
#include "baseline/styled_list.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/figures.h"

namespace {

// Files of their own beside the configuration file: same file system, same
// directory to sync.
const std::string& syncedWriteFile()
{
    static const std::string path = testsupport::confDir() + "/synced-write.conf";
    return path;
}

const std::string& crashSafeFile()
{
    static const std::string path = testsupport::confDir() + "/crash-safe.conf";
    return path;
}

const std::string& leastSaveFile()
{
    static const std::string path = testsupport::confDir() + "/least-save.conf";
    return path;
}

const Json::Value& listOfSize(std::size_t n)
{
    static std::map<std::size_t, Json::Value> lists;
    auto it = lists.find(n);
    if (it == lists.end()) {
        it = lists.emplace(n, benchsupport::folderList(0, n, 100)).first;
    }
    return it->second;
}

void save(const Json::Value& folders)
{
    if (VELKIndexUtils::IndexFolderConfSave(folders) != 0) {
        benchsupport::fail("IndexFolderConfSave failed");
    }
}

// Other benchmarks of this process write the configuration file too, and
// runs are interleaved: each run of a benchmark here saves its list first.
const Json::Value& storedList(std::size_t n)
{
    benchsupport::prepareSandbox();
    benchsupport::startDaemons();
    benchsupport::drainDaemonReports();
    const Json::Value& folders = listOfSize(n);
    save(folders);
    if (VELKIndexUtils::IndexFolderConfOpen() != folders) {
        benchsupport::fail("IndexFolderConfOpen does not give back the saved list");
    }
    return folders;
}

void openAgainstFloor(benchmark::State& state)
{
    storedList(10000);
    if (baseline::parseFile(testsupport::confPath()) != listOfSize(10000)) {
        benchsupport::fail("the floor's parse differs from the saved list");
    }
    benchreport::runPaired(
        state, {{}, [] { benchmark::DoNotOptimize(VELKIndexUtils::IndexFolderConfOpen()); }},
        {{}, [] { benchmark::DoNotOptimize(baseline::parseFile(testsupport::confPath())); }});
}

// The four ways of storing a list, each into its own file but the library's.
enum class Store { Library, LeastSave, CrashSafe, SyncedWrite };

void storeBy(Store way, const Json::Value& folders)
{
    switch (way) {
        case Store::Library: save(folders); return;
        case Store::LeastSave:
            baseline::replaceTextDurably(baseline::styledListText(folders), leastSaveFile());
            baseline::signalDaemons();
            return;
        case Store::CrashSafe:
            baseline::replaceDurably(folders, crashSafeFile());
            baseline::signalDaemons();
            return;
        case Store::SyncedWrite: baseline::saveInOneSyncedWrite(folders, syncedWriteFile()); return;
    }
}

std::string fileOf(Store way)
{
    switch (way) {
        case Store::Library: return testsupport::confPath();
        case Store::LeastSave: return leastSaveFile();
        case Store::CrashSafe: return crashSafeFile();
        case Store::SyncedWrite: break;
    }
    return syncedWriteFile();
}

// Each side's file must hold exactly the styled text of the list.
void requireStored(Store way, const Json::Value& folders)
{
    if (testsupport::readFile(fileOf(way)) != folders.toStyledString()) {
        benchsupport::fail(fileOf(way) + " does not hold the styled text of the list");
    }
}

void saveAgainst(benchmark::State& state, Store subject, Store reference, std::size_t n)
{
    const Json::Value& folders = storedList(n);
    // Both sides store the same bytes before either is timed.
    storeBy(subject, folders);
    storeBy(reference, folders);
    requireStored(subject, folders);
    requireStored(reference, folders);
    benchreport::runPaired(state, {{}, [&] { storeBy(subject, folders); }},
                           {{}, [&] { storeBy(reference, folders); }});
    requireStored(subject, folders);
    requireStored(reference, folders);
}

const bool registered = [] {
    using benchreport::Target;
    benchreport::addFigure({"conf/open_vs_parse/10000", "IndexFolderConfOpen, 10000 entries",
                            "ifstream + Json::Reader::parse", Target::AtMost, 1.1},
                           benchmark::kMillisecond, &openAgainstFloor);
    for (std::size_t n : {10, 100, 1000, 10000}) {
        const std::string size = std::to_string(n);
        benchreport::addFigure(
            {"conf/save_vs_least_save/" + size, "IndexFolderConfSave, " + size + " entries",
             "the stored text in 1 pass into 1 reserved string + temp file + write + fsync + "
             "rename + dir fsync + signals",
             Target::AtMost, 1.1},
            benchmark::kMillisecond, [n](benchmark::State& state) {
                saveAgainst(state, Store::Library, Store::LeastSave, n);
            });
        benchreport::addFigure(
            {"conf/save_vs_crash_safe_write/" + size, "IndexFolderConfSave, " + size + " entries",
             "jsoncpp's toStyledString + temp file + write + fsync + rename + dir fsync + signals"},
            benchmark::kMillisecond, [n](benchmark::State& state) {
                saveAgainst(state, Store::Library, Store::CrashSafe, n);
            });
    }
    benchreport::addFigure(
        {"conf/crash_safe_write_vs_synced_write/10", "the crash-safe write sequence, 10 entries",
         "single synced write (O_SYNC open, 1 write, signals, close)"},
        benchmark::kMillisecond, [](benchmark::State& state) {
            saveAgainst(state, Store::CrashSafe, Store::SyncedWrite, 10);
        });
    return true;
}();

}  // namespace
