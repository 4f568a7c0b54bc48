// SPDX-License-Identifier: MIT
// Index folder lists of a chosen size, shaped like the ones a device holds:
// one entry per album or upload folder, spread over a number of shares.
// Entries are the tests' folderEntry.
#ifndef VELK_BENCH_ENTRY_LISTS_H
#define VELK_BENCH_ENTRY_LISTS_H

#include <cstddef>
#include <string>

#include <json/json.h>

namespace benchsupport {

// Share name number `share`, e.g. "share0007".
std::string shareName(std::size_t share);
// Share path of folder `index`, spread round the `shares` shares:
// "/share0003/album0000042".
std::string folderPath(std::size_t index, std::size_t shares);

// Entries for folders first .. first + count - 1; `edited` entries index
// music as well, as after a change of their media flags.
Json::Value folderList(std::size_t first, std::size_t count, std::size_t shares,
                       bool edited = false);

// The three lists of a classification with `n` entries each. The new list
// keeps the second half of the stored list and adds as many new folders;
// every entry of the new list is changed. So half the changed entries are
// added and half updated, and half the stored entries are deleted: the
// misses are the full scans that make a nested scan slow. A few entries test
// the matching rules: a path that differs only by a trailing "/", one that
// differs only in letter case, and duplicate paths in the stored and the
// changed list.
struct ClassificationInput {
    Json::Value oldFolders;
    Json::Value newFolders;
    Json::Value changedFolders;
};
ClassificationInput classificationInput(std::size_t n);

}  // namespace benchsupport

#endif  // VELK_BENCH_ENTRY_LISTS_H
