// SPDX-License-Identifier: MIT
#include "check/stored_paths.h"

#include "path/entry_path.h"

namespace VELKIndexUtils {

bool isStoredDefault(const Json::Value& entry)
{
    if (!entry.isObject()) {
        return false;
    }
    constexpr std::string_view kMember = "default";
    const Json::Value* isDefault = entry.find(kMember.data(), kMember.data() + kMember.size());
    // Only a JSON boolean counts: an entry with "default": 1 or "default": "true" is treated as an
    // ordinary one.
    return isDefault != nullptr && isDefault->isBool() && isDefault->asBool();
}

StoredPaths::StoredPaths(const Json::Value& stored) : stored_(stored)
{
    for (Json::ArrayIndex index = 0; index < stored.size(); ++index) {
        if (const auto path = entryPathView(stored[index])) {
            // emplace leaves an existing key alone, so a repeated path keeps its lowest index,
            // which firstWith relies on.
            firstWithPath_.emplace(*path, index);
        }
    }
}

std::optional<std::string_view> StoredPaths::nearestStoredParent(std::string_view path) const
{
    // For "/s/a/b" this tries "/s/a", then "/s", and stops at the leading slash. The test for
    // slash > 0 also keeps slash - 1 from wrapping round.
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        const std::string_view parent = path.substr(0, slash);
        const auto found = firstWithPath_.find(parent);
        if (found != firstWithPath_.end() && !isStoredDefault(stored_[found->second])) {
            return parent;
        }
    }
    return std::nullopt;
}

}  // namespace VELKIndexUtils
