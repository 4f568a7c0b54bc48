// SPDX-License-Identifier: MIT
#include "changed_entries.h"

#include <string_view>
#include <unordered_map>

#include <velk/indexutils.h>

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

Json::Value changedEntriesOf(const Json::Value& newList)
{
    const Json::Value stored = VELKIndexUtils::IndexFolderConfOpen();
    const Json::Value effective = VELKIndexUtils::IndexFolderConfLoad();
    const EntriesByPath storedEntries(stored);
    const EntriesByPath effectiveEntries(effective);
    Json::Value changed(Json::arrayValue);
    for (const Json::Value& entry : newList) {
        const auto path = VELKIndexUtils::entryPathView(entry);
        if (!path || (!storedEntries.holdsExactly(*path, entry) &&
                      !effectiveEntries.holdsExactly(*path, entry))) {
            changed.append(entry);
        }
    }
    return changed;
}

}  // namespace indexfolder
