// SPDX-License-Identifier: MIT
#include "changed_entries.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <velk/indexutils.h>

#include "config/effective_list.h"
#include "path/entry_path.h"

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

}  // namespace

Json::Value changedEntriesOf(const Json::Value& newList, Json::Value&& stored)
{
    // First against the stored list, then against the effective list made
    // from it: one list at a time is alive beside the new one.
    // When the stored list holds every entry, the effective list is not made.
    std::vector<bool> unchanged(newList.size(), false);
    std::size_t left = newList.size();
    const auto markHeld = [&](const Json::Value& list) {
        const EntriesByPath entries(list);
        for (Json::ArrayIndex i = 0; i < newList.size(); ++i) {
            const auto path = VELKIndexUtils::entryPathView(newList[i]);
            if (!unchanged[i] && path && entries.holdsExactly(*path, newList[i])) {
                unchanged[i] = true;
                --left;
            }
        }
    };
    markHeld(stored);
    if (left > 0) {
        markHeld(VELKIndexUtils::effectiveListOf(std::move(stored)));
    }
    Json::Value changed(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < newList.size(); ++i) {
        if (!unchanged[i]) {
            changed.append(newList[i]);
        }
    }
    return changed;
}

}  // namespace indexfolder
