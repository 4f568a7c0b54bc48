// SPDX-License-Identifier: MIT
#include "commands/changed_entries.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <velk/indexutils.h>

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

namespace {

// The entries of a list by their "path"; several may share one.
class EntriesByPath {
public:
    explicit EntriesByPath(const Json::Value& list)
    {
        if (!list.isArray()) {
            return;
        }
        for (const Json::Value& entry : list) {
            if (const auto path = VELKIndexUtils::entryPathView(entry)) {
                entries_.emplace(*path, &entry);
            }
        }
    }

    bool holdsExactly(std::string_view path, const Json::Value& entry) const
    {
        const auto [first, last] = entries_.equal_range(path);
        for (auto at = first; at != last; ++at) {
            if (*at->second == entry) {
                return true;
            }
        }
        return false;
    }

private:
    std::unordered_multimap<std::string_view, const Json::Value*> entries_;
};

// Whether a stored entry may be a default entry: the effective list reads
// its "default" as a boolean, and only an entry whose "default" is missing or
// false is never one.
bool mayBeDefaultEntry(const Json::Value& entry)
{
    if (!entry.isObject()) {
        return false;
    }
    constexpr std::string_view kDefault = "default";
    const Json::Value* isDefault = entry.find(kDefault.data(), kDefault.data() + kDefault.size());
    return isDefault != nullptr && !(isDefault->isBool() && !isDefault->asBool());
}

// The stored entries that bear on the effective list's entries at `paths`:
// those at one of the paths, and every one that may be a default entry
// (which hands its flags to the default entries). The effective list made
// from them holds, at those paths, exactly what the one made from the whole
// stored list holds there; copying them leaves the stored list whole.
Json::Value storedEntriesBearingOn(const Json::Value& stored,
                                   const std::unordered_set<std::string_view>& paths)
{
    Json::Value bearing(Json::arrayValue);
    for (const Json::Value& entry : stored) {
        const auto path = VELKIndexUtils::entryPathView(entry);
        if ((path && paths.count(*path) != 0) || mayBeDefaultEntry(entry)) {
            bearing.append(entry);
        }
    }
    return bearing;
}

}  // namespace

Json::Value changedEntriesOf(const Json::Value& newList, const VELKIndexUtils::EntryPaths& paths,
                             const Json::Value& stored)
{
    // Each new entry is taken once, in order, its "path" from the side table:
    // indexing the list, or looking a "path" up again, walks a tree each
    // time.
    std::vector<const Json::Value*> entries;
    entries.reserve(newList.size());
    for (const Json::Value& entry : newList) {
        entries.push_back(&entry);
    }
    // First against the stored list, then, for the entries it does not hold,
    // against the effective list made from the stored entries at their paths.
    std::vector<bool> unchanged(entries.size(), false);
    std::size_t left = entries.size();
    const auto markHeld = [&](const Json::Value& list) {
        const EntriesByPath held(list);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto path = paths.pathOf(i);
            if (!unchanged[i] && path && held.holdsExactly(*path, *entries[i])) {
                unchanged[i] = true;
                --left;
            }
        }
    };
    if (stored.isArray()) {
        markHeld(stored);
    }
    if (left > 0) {
        std::unordered_set<std::string_view> pathsLeft;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (const auto path = paths.pathOf(i); path && !unchanged[i]) {
                pathsLeft.insert(*path);
            }
        }
        Json::Value bearing =
            stored.isArray() ? storedEntriesBearingOn(stored, pathsLeft) : Json::Value();
        markHeld(VELKIndexUtils::effectiveListOf(std::move(bearing)));
    }
    Json::Value changed(Json::arrayValue);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!unchanged[i]) {
            changed.append(*entries[i]);
        }
    }
    return changed;
}

Json::Value changedEntriesOfUnchanged(const Json::Value& newList,
                                      const VELKIndexUtils::EntryPaths& newPaths)
{
    Json::Value changed(Json::arrayValue);
    std::size_t index = 0;
    for (const Json::Value& entry : newList) {
        if (!newPaths.pathOf(index++)) {
            changed.append(entry);
        }
    }
    return changed;
}

}  // namespace indexfolder
