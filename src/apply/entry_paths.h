// SPDX-License-Identifier: MIT
// The "path" of each entry of a list, taken from its JSON value once: the
// folder checks, the classification and the command's list rules of one
// apply read it here rather than looking it up among the entry's members
// again and again (a look-up walks a tree of member names). Internal: not
// exported; inline, so that the command shares it through its interface.
#ifndef VELK_ENTRY_PATHS_H
#define VELK_ENTRY_PATHS_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "path/entry_path.h"

namespace VELKIndexUtils {

class EntryPaths {
public:
    EntryPaths() = default;
    // One look at each element of `list` (an array; anything else holds no
    // entries). The paths are views into the list's strings: valid while the
    // entries are unchanged; moving an entry, or the list, keeps them.
    explicit EntryPaths(const Json::Value& list)
    {
        if (!list.isArray()) {
            return;
        }
        paths_.reserve(list.size());
        for (const Json::Value& entry : list) {
            append(entryPathView(entry));
        }
    }

    // What entryPathView gives for the element at `index`: its "path" when
    // it is an object whose "path" is a string.
    std::optional<std::string_view> pathOf(size_t index) const
    {
        const Path& path = paths_[index];
        if (path.data == nullptr) {
            return std::nullopt;
        }
        return std::string_view(path.data, path.size);
    }

    // What identifyingPath gives: the path when it is not empty.
    std::optional<std::string_view> identifyingPathOf(size_t index) const
    {
        const Path& path = paths_[index];
        if (path.data == nullptr || path.size == 0) {
            return std::nullopt;
        }
        return std::string_view(path.data, path.size);
    }

    // Adds the path of one more element, for a list built entry by entry.
    void append(std::optional<std::string_view> path)
    {
        if (!path) {
            paths_.push_back({});
            return;
        }
        // A JSON string's length fits the reader's 32-bit offsets; a longer
        // one built by a caller is refused rather than cut short.
        if (path->size() > std::numeric_limits<uint32_t>::max()) {
            throw std::length_error("entry path too long");
        }
        paths_.push_back(
            {path->empty() ? kEmpty : path->data(), static_cast<uint32_t>(path->size())});
    }

    void reserve(size_t count) { paths_.reserve(count); }
    size_t size() const { return paths_.size(); }

private:
    // A view with room for "no path": a null `data`. Sixteen bytes on the
    // host, eight on the device, where an optional view would take twelve.
    struct Path {
        const char* data = nullptr;
        uint32_t size = 0;
    };

    static_assert(sizeof(Path) == 2 * sizeof(void*), "a path is two words");

    // The data of an empty "path", which getString may give as null.
    static constexpr char kEmpty[] = "";

    std::vector<Path> paths_;
};

}  // namespace VELKIndexUtils

#endif  // VELK_ENTRY_PATHS_H
