#include "memory/memory_case.h"

#include <cstdio>

#include "fake/share_service_fake.h"
#include "support/bench_sandbox.h"
#include "support/entry_lists.h"

namespace memorycase {

namespace {

std::string albumName(std::size_t album)
{
    char name[16];
    std::snprintf(name, sizeof name, "album%03zu", album);
    return name;
}

std::string folderPath(std::size_t index)
{
    return "/" + benchsupport::shareName(index / kAlbumsPerShare) + "/" +
           albumName(index % kAlbumsPerShare);
}

Json::Value folders(std::size_t first, std::size_t count, bool photo)
{
    Json::Value list(Json::arrayValue);
    for (std::size_t i = first; i < first + count; ++i) {
        list.append(benchsupport::makeEntry(folderPath(i), photo));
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
    return (entries + entries / 2 + kAlbumsPerShare - 1) / kAlbumsPerShare;
}

Json::Value storedList(std::size_t entries)
{
    return folders(0, entries, true);
}

Json::Value newList(std::size_t entries)
{
    return folders(entries / 2, entries, true);
}

Json::Value changedEntries(std::size_t entries)
{
    return folders(entries / 2, entries, false);
}

void createAlbumFolders()
{
    for (std::size_t album = 0; album < kAlbumsPerShare; ++album) {
        benchsupport::makeDirs(sharesFolder() + "/" + albumName(album));
    }
}

void registerShares(std::size_t entries)
{
    benchfake::reset();
    for (std::size_t share = 0; share < shareCount(entries); ++share) {
        benchfake::addShare(benchsupport::shareName(share), sharesFolder());
    }
}

}  // namespace memorycase
