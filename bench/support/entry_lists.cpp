// SPDX-License-Identifier: MIT
#include "support/entry_lists.h"

#include <cctype>
#include <cstdio>

#include "support/json_test_helpers.h"

namespace benchsupport {

namespace {

constexpr std::size_t kClassificationShares = 100;

std::string upperCased(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

void setPath(Json::Value& list, Json::ArrayIndex index, const std::string& path)
{
    list[index]["path"] = path;
}

}  // namespace

std::string shareName(std::size_t share)
{
    char name[32];
    std::snprintf(name, sizeof name, "share%04zu", share);
    return name;
}

std::string folderPath(std::size_t index, std::size_t shares)
{
    char folder[32];
    std::snprintf(folder, sizeof folder, "/album%07zu", index);
    return "/" + shareName(index % shares) + folder;
}

Json::Value folderList(std::size_t first, std::size_t count, std::size_t shares, bool edited)
{
    Json::Value list(Json::arrayValue);
    for (std::size_t i = first; i < first + count; ++i) {
        list.append(testsupport::folderEntry(folderPath(i, shares), edited));
    }
    return list;
}

ClassificationInput classificationInput(std::size_t n)
{
    ClassificationInput input;
    input.oldFolders = folderList(0, n, kClassificationShares);
    input.newFolders = folderList(n / 2, n, kClassificationShares);
    input.changedFolders = folderList(n / 2, n, kClassificationShares, true);
    if (n >= 8) {
        const std::string kept = folderPath(n / 2, kClassificationShares);
        const std::string keptToo = folderPath(n / 2 + 1, kClassificationShares);
        // Differs from a stored path only by a trailing "/": added.
        setPath(input.changedFolders, 0, kept + "/");
        // Differs from a stored path only in letter case: added.
        setPath(input.changedFolders, 1, upperCased(keptToo));
        // The same path as the next changed entry: both are updated.
        setPath(input.changedFolders, 2, folderPath(n / 2 + 3, kClassificationShares));
        // A stored path twice: neither copy is deleted.
        setPath(input.oldFolders, 0, keptToo);
    }
    return input;
}

}  // namespace benchsupport
