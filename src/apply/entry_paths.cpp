// SPDX-License-Identifier: MIT
#include "apply/entry_paths.h"

#include <limits>
#include <stdexcept>

#include "apply/folder_list.h"
#include "path/entry_path.h"

namespace VELKIndexUtils {

namespace {

// The data of an empty "path", which getString may give as null: a null
// data means "no path" here.
constexpr char kEmpty[] = "";

}  // namespace

EntryPaths::EntryPaths(const Json::Value& list)
{
    const Json::Value& entries = entriesOf(list);
    paths_.reserve(entries.size());
    for (const Json::Value& entry : entries) {
        append(entryPathView(entry));
    }
}

void EntryPaths::append(std::optional<std::string_view> path)
{
    if (!path) {
        paths_.push_back({});
        return;
    }
    // A JSON string's length fits the reader's 32-bit offsets; a longer one
    // cannot come from a list text of this size, but is not cut short here.
    if (path->size() > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("entry path too long");
    }
    paths_.push_back({path->empty() ? kEmpty : path->data(), static_cast<uint32_t>(path->size())});
}

std::optional<std::string_view> EntryPaths::pathOf(size_t index) const
{
    const Path& path = paths_[index];
    if (path.data == nullptr) {
        return std::nullopt;
    }
    return std::string_view(path.data, path.size);
}

std::optional<std::string_view> EntryPaths::identifyingPathOf(size_t index) const
{
    const Path& path = paths_[index];
    if (path.data == nullptr || path.size == 0) {
        return std::nullopt;
    }
    return std::string_view(path.data, path.size);
}

bool EntryPaths::sameIdentifyingPaths(const EntryPaths& other) const
{
    if (size() != other.size()) {
        return false;
    }
    for (size_t i = 0; i < size(); ++i) {
        if (identifyingPathOf(i) != other.identifyingPathOf(i)) {
            return false;
        }
    }
    return true;
}

}  // namespace VELKIndexUtils
