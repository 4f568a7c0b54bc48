// SPDX-License-Identifier: MIT
#include "apply/folder_list.h"

#include <functional>

#include "path/entry_path.h"

namespace VELKIndexUtils {

// Lets callers walk and match lists of unknown shape. A value that is not an array becomes an
// empty walk, and an entry without a usable path takes no part. PathSet builds on both rules and
// stores only views into the list.
const Json::Value& entriesOf(const Json::Value& list)
{
    static const Json::Value noEntries(Json::arrayValue);
    return list.isArray() ? list : noEntries;
}

bool isListOrNull(const Json::Value& value)
{
    return value.isNull() || value.isArray();
}

bool isChangedEntriesInput(const Json::Value& value)
{
    return isListOrNull(value) || (value.isObject() && value.empty());
}

std::optional<std::string_view> identifyingPath(const Json::Value& entry)
{
    const auto path = entryPathView(entry);
    if (!path || path->empty()) {
        return std::nullopt;
    }
    return path;
}

PathSet::PathSet(size_t count)
{
    // At most half full, so that a probe ends soon.
    size_t size = 16;
    while (size < 2 * count) {
        size *= 2;
    }
    slots_.resize(size);
    mask_ = size - 1;
}

PathSet::PathSet(const Json::Value& list) : PathSet(entriesOf(list).size())
{
    for (const Json::Value& entry : entriesOf(list)) {
        if (const auto path = identifyingPath(entry)) {
            insert(*path);
        }
    }
}

PathSet::PathSet(const EntryPaths& paths) : PathSet(paths.size())
{
    for (size_t index = 0; index < paths.size(); ++index) {
        if (const auto path = paths.identifyingPathOf(index)) {
            insert(*path);
        }
    }
}

void PathSet::insert(std::string_view path)
{
    std::string_view& slot = slots_[slotOf(path)];
    if (slot.empty()) {
        slot = path;
    }
}

size_t PathSet::slotOf(std::string_view path) const
{
    size_t slot = std::hash<std::string_view>()(path) & mask_;
    // At least half the slots are free, so the walk ends: on the path's own slot, or on the free
    // one where it belongs.
    while (!slots_[slot].empty() && slots_[slot] != path) {
        slot = (slot + 1) & mask_;
    }
    return slot;
}

bool PathSet::contains(std::string_view path) const
{
    return !path.empty() && !slots_[slotOf(path)].empty();
}

}  // namespace VELKIndexUtils
