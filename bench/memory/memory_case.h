// SPDX-License-Identifier: MIT
// The applies whose memory is measured, at 100,000 entries.
//
// The library's apply: 100,000 entries in each of the stored list, the new
// list and the changed entries. The new list keeps the second half of the
// stored list and adds as many new folders, all of them changed, so 50,000
// entries each are added, updated and deleted: every list is as large as it
// gets. It runs over the tests' recording fake of the platform, whose
// DORVUExec starts nothing.
//
// The command's apply: velk-indexfolder apply of a new list of 100,000
// entries over the stand-in, 10 of them new (the changed entries the
// command is given) and 10 stored ones left out, so that it runs the indexer
// tool 40 times instead of 300,000.
//
// The command's growth: velk-indexfolder apply of a new list of 10,000 to
// 1,000,000 entries, all of them new, over an empty stored list. The command
// is built over the tests' recording fake (growth/fake_device.cpp), whose
// DORVUExec starts nothing: two indexer runs per entry would otherwise be
// two million process starts.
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
// Entries of the command's new list that the stored list lacks, and stored
// entries that it leaves out.
constexpr std::size_t kCommandChanges = 10;

std::string sharesFolder();  // in the sandbox
std::size_t shareCount(std::size_t entries);

Json::Value storedList(std::size_t entries);
Json::Value newList(std::size_t entries);
Json::Value changedEntries(std::size_t entries);

// Empties the sandbox, creates the album folders and stores
// storedList(entries) (in the parent, before the measured child starts).
void prepareStoredList(std::size_t entries);
// Registers the shares with the tests' recording fake (in the child), and
// counts the runs of the indexer tool from then on.
void registerShares(std::size_t entries);
std::size_t indexerRunCount();

// Lays out the command's apply: the stored list, the shares in the
// stand-in's share database, the no-op indexer tool, and the new list and
// the changed entries written to the two files.
void prepareCommandApply(std::size_t entries, const std::string& newListFile,
                         const std::string& changedFile);

// Lays out the command's growth apply: the album folders, an empty stored
// list, the no-op indexer tool, the new list of `entries` entries written to
// the file, and the size for growthEntries().
void prepareGrowthApply(std::size_t entries, const std::string& newListFile);
// The size that prepareGrowthApply laid out, for the command over the fake
// to register its shares.
std::size_t growthEntries();

}  // namespace memorycase

#endif  // VELK_BENCH_MEMORY_CASE_H
