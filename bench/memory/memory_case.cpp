// SPDX-License-Identifier: MIT
#include "memory/memory_case.h"

#include <cstdio>
#include <cstdlib>
#include <velk/indexutils.h>

#include "fake/recording_platform.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

namespace memorycase {

namespace {

// Pads to at least three digits, so album 7 becomes "album007". makeAlbumFolders and folderPath
// both take names from here, so that the entries match the folders on disk.
std::string albumName(std::size_t album)
{
    char name[16];
    std::snprintf(name, sizeof name, "album%03zu", album);
    return name;
}

// Fills one share after another: with 100 albums per share, index 250 would be album050 of share
// 2.
std::string folderPath(std::size_t index)
{
    return "/" + benchsupport::shareName(index / kAlbumsPerShare) + "/" +
           albumName(index % kAlbumsPerShare);
}

// Where prepareGrowthApply leaves the size of the list for the command.
std::string growthSizeFile()
{
    return benchsupport::rooted("/var/lib/velk/growth-entries");
}

void makeAlbumFolders()
{
    // One set of folders serves all shares, because every share is registered with the same
    // location, sharesFolder().
    for (std::size_t album = 0; album < kAlbumsPerShare; ++album) {
        testsupport::makeDirs(sharesFolder() + "/" + albumName(album));
    }
}

void save(const Json::Value& folders)
{
    if (VELKIndexUtils::IndexFolderConfSave(folders) != 0) {
        benchsupport::fail("cannot save the stored list");
    }
}

Json::Value folders(std::size_t first, std::size_t count, bool edited)
{
    Json::Value list(Json::arrayValue);
    for (std::size_t i = first; i < first + count; ++i) {
        list.append(testsupport::folderEntry(folderPath(i), edited));
    }
    return list;
}

}  // namespace

std::string sharesFolder()
{
    return benchsupport::rooted("/volume1/albums");
}

std::size_t shareCount(std::size_t entries)
{
    // The highest path index in use is entries + entries / 2 - 1, at the end of the new list; the
    // division rounds up so that a partly filled last share counts.
    return (entries + entries / 2 + kAlbumsPerShare - 1) / kAlbumsPerShare;
}

Json::Value storedList(std::size_t entries)
{
    return folders(0, entries, false);
}

Json::Value newList(std::size_t entries)
{
    // Starts halfway into the stored list: of 100,000 entries, the first 50,000 stored ones are
    // missing and 50,000 new ones follow the end.
    return folders(entries / 2, entries, false);
}

Json::Value changedEntries(std::size_t entries)
{
    // The same paths as newList, but in their edited form.
    return folders(entries / 2, entries, true);
}

void prepareStoredList(std::size_t entries)
{
    testsupport::resetSandbox();
    makeAlbumFolders();
    save(storedList(entries));
}

std::size_t& runs()
{
    static std::size_t count = 0;
    return count;
}

void registerShares(std::size_t entries)
{
    fakeplatform::reset();
    for (std::size_t share = 0; share < shareCount(entries); ++share) {
        fakeplatform::addShare(benchsupport::shareName(share), sharesFolder());
    }
    // The fake records every call: its log is emptied at every run, so that
    // 300,000 recorded runs do not count in the apply's heap.
    runs() = 0;
    // Runs are counted here because the emptied log can no longer tell their number.
    fakeplatform::setRunHook([](const std::string&, const std::string&) {
        ++runs();
        testsupport::clearEvents();
    });
}

std::size_t indexerRunCount()
{
    return runs();
}

void prepareCommandApply(std::size_t entries, const std::string& newListFile,
                         const std::string& changedFile)
{
    prepareStoredList(entries);
    std::vector<testsupport::ShareEntry> shares;
    // Written to a share database instead of the fake, since the command is measured from outside
    // this process. shareCount leaves room for entries / 2 paths past the stored list, so
    // kCommandChanges must not exceed that.
    for (std::size_t share = 0; share < shareCount(entries); ++share) {
        shares.push_back({benchsupport::shareName(share), sharesFolder(), 0});
    }
    testsupport::writeShareDB(shares);
    benchsupport::installNoopIndexer();
    // The new list drops the first kCommandChanges stored entries and gains as many at its end;
    // the changed file names just those gained.
    testsupport::writeFile(newListFile, folders(kCommandChanges, entries, false).toStyledString());
    testsupport::writeFile(changedFile, folders(entries, kCommandChanges, false).toStyledString());
}

void prepareGrowthApply(std::size_t entries, const std::string& newListFile)
{
    testsupport::resetSandbox();
    makeAlbumFolders();
    // The stored list starts empty, so every entry of the new list is an addition.
    save(Json::Value(Json::arrayValue));
    benchsupport::installNoopIndexer();
    testsupport::writeFile(growthSizeFile(), std::to_string(entries) + "\n");
    testsupport::writeFile(newListFile, folders(0, entries, false).toStyledString());
}

std::size_t growthEntries()
{
    const std::string text = testsupport::readFile(growthSizeFile());
    // strtoul stops at the newline and gives 0 for text without a number, so 0 means that no
    // usable size was left.
    const std::size_t entries = std::strtoul(text.c_str(), nullptr, 10);
    if (entries == 0) {
        benchsupport::fail(growthSizeFile() +
                           " holds no size: run velk_apply_peak_memory "
                           "--prepare-growth first");
    }
    return entries;
}

}  // namespace memorycase
