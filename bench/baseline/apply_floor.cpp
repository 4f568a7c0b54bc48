// SPDX-License-Identifier: MIT
#include "baseline/apply_floor.h"

#include <unistd.h>

#include <map>

#include <benchmark/benchmark.h>

#include "baseline/disk_paths.h"
#include "baseline/list_files.h"
#include "platform/velk_platform.h"
#include "support/bench_device.h"

namespace baseline {

namespace {

// Does the least work an apply needs, as the yardstick for its figures. applyAtTheFloor parses the
// stored list, checks the folders and writes the owed paths before the list itself. After the
// signals it hands those paths to the caller's tool step, walks the shares and removes the owed
// file. With nothing owed it ends at the signals.
void walkTheShares()
{
    ShareDB* db = VELKShareDBOpen();
    ShareRecord* record = nullptr;
    while (db != nullptr && VELKShareDBCursorGet(db, &record) == 0) {
        benchmark::DoNotOptimize(record->status);
    }
    if (db != nullptr) {
        VELKShareDBClose(db);
    }
    if (record != nullptr) {
        VELKShareFree(record);
    }
}

const std::string& owedFile()
{
    static const std::string path = testsupport::confDir() + "/floor.owed";
    return path;
}

}  // namespace

const std::string& styledTextOf(const Json::Value& folders)
{
    // The key is the list's address, not its content: a list passed here has to stay in place and
    // unchanged for as long as its text is used.
    static std::map<const Json::Value*, std::string> texts;
    if (auto it = texts.find(&folders); it != texts.end()) {
        return it->second;
    }
    return texts.emplace(&folders, folders.toStyledString()).first->second;
}

std::vector<std::string> checkedDiskPaths(const Json::Value& folders)
{
    std::vector<std::string> diskPaths = diskPathsOf(folders);
    for (const std::string& diskPath : diskPaths) {
        // An unknown share comes back from diskPathsOf as "", which is no folder either, so this
        // one check covers both cases.
        if (!isFolder(diskPath)) {
            benchsupport::fail("the floor found no folder at " + diskPath);
        }
    }
    return diskPaths;
}

void applyAtTheFloor(const Json::Value& folders, const Json::Value& changed, bool stored,
                     const std::function<void(const std::vector<std::string>&)>& runTheTool)
{
    benchmark::DoNotOptimize(parseFile(testsupport::confPath()));
    checkedDiskPaths(folders);
    const std::vector<std::string> owed = checkedDiskPaths(changed);
    if (!owed.empty()) {
        Json::Value pairs(Json::arrayValue);
        for (const std::string& diskPath : owed) {
            pairs.append(diskPath);
        }
        replaceDurably(pairs, owedFile());
    }
    if (stored) {
        keepSameText(styledTextOf(folders), testsupport::confPath());
    } else {
        replaceDurably(folders, testsupport::confPath());
    }
    signalDaemons();
    if (!owed.empty()) {
        runTheTool(owed);
        walkTheShares();
        // The directory is synced after the unlink, so that the removal itself survives a crash.
        unlink(owedFile().c_str());
        syncDirectoryOf(owedFile());
    }
}

}  // namespace baseline
