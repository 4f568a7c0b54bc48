// The apply whose peak memory is measured: 100,000 entries in each of the
// stored list, the new list and the changed entries. The new list keeps the
// second half of the stored list and adds as many new folders, all of them
// changed, so 50,000 entries each are added, updated and deleted.
//
// Folder paths are "/shareNNNN/albumNNN", 1,000 albums per share; every
// share lives in the same sandbox folder, which holds the 1,000 album
// folders, so that 150,000 distinct share paths need only 1,000 directories.
#ifndef VELK_BENCH_MEMORY_CASE_H
#define VELK_BENCH_MEMORY_CASE_H

#include <cstddef>
#include <string>

#include <json/json.h>

namespace memorycase {

constexpr std::size_t kAlbumsPerShare = 1000;

std::string sharesFolder();  // in the sandbox
std::size_t shareCount(std::size_t entries);

Json::Value storedList(std::size_t entries);
Json::Value newList(std::size_t entries);
Json::Value changedEntries(std::size_t entries);

// Creates the album folders (parent) and registers the shares with the
// in-memory share service (child).
void createAlbumFolders();
void registerShares(std::size_t entries);

}  // namespace memorycase

#endif  // VELK_BENCH_MEMORY_CASE_H
