// SPDX-License-Identifier: MIT
// The "path" of each entry of a list, taken from its JSON value once: the
// folder checks, the classification and the command's list rules of one
// apply read it here rather than looking it up among the entry's members
// again and again (a look-up walks a tree of member names). Internal: not
// exported.
#ifndef VELK_ENTRY_PATHS_H
#define VELK_ENTRY_PATHS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <json/json.h>

namespace VELKIndexUtils {

class EntryPaths {
public:
    EntryPaths() = default;
    // One look at each element of `list` (an array; anything else holds no
    // entries). The paths are views into the list's strings: valid while the
    // entries are unchanged; moving an entry, or the list, keeps them.
    explicit EntryPaths(const Json::Value& list);

    // What entryPathView gives for the element at `index`: its "path" when
    // it is an object whose "path" is a string.
    std::optional<std::string_view> pathOf(size_t index) const;

    // What identifyingPath gives: the path when it is not empty.
    std::optional<std::string_view> identifyingPathOf(size_t index) const;

    // Adds the path of one more element, for a list built entry by entry.
    void append(std::optional<std::string_view> path);

    void reserve(size_t count) { paths_.reserve(count); }
    size_t size() const { return paths_.size(); }

    // Whether both tables hold the same identifying paths in the same order.
    bool sameIdentifyingPaths(const EntryPaths& other) const;

private:
    // A view with room for "no path": a null `data`. Sixteen bytes on the
    // host, eight on the device, where an optional view would take twelve.
    struct Path {
        const char* data = nullptr;
        uint32_t size = 0;
    };

    std::vector<Path> paths_;
};

}  // namespace VELKIndexUtils

#endif  // VELK_ENTRY_PATHS_H
