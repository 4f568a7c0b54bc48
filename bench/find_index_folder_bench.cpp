// SPDX-License-Identifier: MIT
// FindIndexFolderByPath over 10,000 entries, with the look-up through the
// host stand-in's share service. Against the least such a call must do: one
// share look-up, one stat and one pass that compares each entry's "path" in
// place, without copying it.
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

#include "platform/velk_platform.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/figures.h"

namespace {

constexpr std::size_t kEntries = 10000;
constexpr std::size_t kShares = 100;

// The folder asked about lies in album 4242 of share 42; its share also has
// an entry for the whole share, so two entries cover it and the deeper one
// must win.
const std::string kQuery = benchsupport::folderPath(4242, kShares) + "/2010/summer";

const Json::Value& folders()
{
    static const Json::Value list = [] {
        Json::Value entries = benchsupport::folderList(0, kEntries, kShares);
        entries[0]["path"] = "/" + benchsupport::shareName(42);
        return entries;
    }();
    return list;
}

// Other benchmarks of this process replace the share database, and runs are
// interleaved: each run of a benchmark here writes its shares first.
void installShares()
{
    benchsupport::prepareSandbox();
    benchsupport::installShares(benchsupport::numberedShares(kShares));
    testsupport::makeDirs(benchsupport::rooted("/volume1" + kQuery));
}

bool coversInPlace(const Json::Value& entry, std::string_view path, std::string_view& entryPath)
{
    static constexpr char kPath[] = "path";
    const Json::Value* member = entry.find(kPath, kPath + sizeof kPath - 1);
    const char* begin = nullptr;
    const char* end = nullptr;
    if (member == nullptr || !member->getString(&begin, &end)) {
        return false;
    }
    entryPath = std::string_view(begin, static_cast<size_t>(end - begin));
    return path.substr(0, entryPath.size()) == entryPath &&
           (path.size() == entryPath.size() || path[entryPath.size()] == '/');
}

// One look-up, one stat, one pass: the floor of the call.
const Json::Value* findAtTheFloor(const Json::Value& list, const std::string& path)
{
    ShareRecord* record = nullptr;
    const std::string share = VELKIndexUtils::getShareName(path);
    const bool known = VELKShareGet(share.c_str(), &record) == 0;
    struct stat info;
    const bool isDir =
        known &&
        stat(VELKIndexUtils::appendPath(record->location, VELKIndexUtils::getFolderPath(path))
                 .c_str(),
             &info) == 0 &&
        S_ISDIR(info.st_mode);
    if (record != nullptr) {
        VELKShareFree(record);
    }
    if (!isDir) {
        return nullptr;
    }
    const Json::Value* best = nullptr;
    size_t bestLength = 0;
    for (const Json::Value& entry : list) {
        std::string_view entryPath;
        if (coversInPlace(entry, path, entryPath) && entryPath.size() > bestLength) {
            bestLength = entryPath.size();
            best = &entry;
        }
    }
    return best;
}

// Installs the shares and checks that both find the deeper of the two
// covering entries.
void installAndCheck()
{
    installShares();
    const Json::Value* found = nullptr;
    if (VELKIndexUtils::FindIndexFolderByPath(folders(), kQuery.c_str(), &found) != 1 ||
        found != &folders()[4242] || findAtTheFloor(folders(), kQuery) != found) {
        benchsupport::fail("FindIndexFolderByPath and the floor disagree");
    }
}

void findAgainstFloor(benchmark::State& state)
{
    installAndCheck();
    benchreport::runPaired(
        state,
        {{},
         [] {
             const Json::Value* found = nullptr;
             benchmark::DoNotOptimize(
                 VELKIndexUtils::FindIndexFolderByPath(folders(), kQuery.c_str(), &found));
         }},
        {{}, [] { benchmark::DoNotOptimize(findAtTheFloor(folders(), kQuery)); }});
}

const bool registered = [] {
    benchreport::addFigure(
        {"find/FindIndexFolderByPath_vs_floor/10000", "FindIndexFolderByPath, 10000 entries",
         "1 look-up + 1 stat + 1 pass, paths compared in place", benchreport::Target::AtMost, 1.5},
        benchmark::kMicrosecond, &findAgainstFloor);
    return true;
}();

}  // namespace
