// SPDX-License-Identifier: MIT
#include "check/entry_findings.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include <velk/indexutils.h>

#include "check/finding.h"
#include "check/stored_paths.h"
#include "config/index_folder_entry.h"
#include "path/entry_path.h"
#include "folders/folder_state.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

namespace {

const char* const kMediaShares[] = {"photo", "music", "video"};

// The paths of the default entries that the service links give now.
std::unordered_set<std::string> defaultEntryPaths()
{
    std::unordered_set<std::string> paths;
    for (const char* share : kMediaShares) {
        const Json::Value rule = createDefaultShareRule(share, FALSE);
        if (const auto path = entryPathView(rule)) {
            paths.emplace(*path);
        }
    }
    return paths;
}

class EntryChecks {
public:
    EntryChecks(const Json::Value& stored, Json::Value& findings)
        : stored_(stored), findings_(findings), paths_(stored)
    {
    }

    void run()
    {
        for (Json::ArrayIndex index = 0; index < stored_.size(); ++index) {
            checkFolder(stored_[index], index);
            if (const auto path = entryPathView(stored_[index])) {
                checkPath(stored_[index], index, *path);
            }
        }
    }

private:
    void checkFolder(const Json::Value& entry, Json::ArrayIndex index)
    {
        const FolderCheck check = checkFolderOf(entry, shares_);
        if (check.state != FolderState::Present) {
            Json::Value folder = makeEntryFinding("folder", entry, index);
            folder["reason"] = describe(check.state);
            if (check.state == FolderState::OutsideShares) {
                folder["leadsTo"] = check.leadsTo;
            }
            findings_.append(folder);
        }
    }

    void checkPath(const Json::Value& entry, Json::ArrayIndex index, std::string_view path)
    {
        const Json::ArrayIndex first = paths_.firstWith(path);
        if (first != index) {
            Json::Value twice = makeEntryFinding("duplicatePath", entry, index);
            twice["sameAs"] = Json::Int64{first};
            findings_.append(twice);
        }
        if (const auto parent = paths_.nearestStoredParent(path)) {
            Json::Value nested = makeEntryFinding("nestedEntry", entry, index);
            nested["inside"] = std::string(*parent);
            findings_.append(nested);
        }
        if (isStoredDefault(entry) && !matchesADefaultEntry(path)) {
            findings_.append(makeEntryFinding("staleDefault", entry, index));
        }
    }

    // A stored default entry stands for the default entry of the same path,
    // also when it was stored with a trailing "/", as the effective list
    // reads it.
    bool matchesADefaultEntry(std::string_view path) const
    {
        const std::string stored(path);
        for (const std::string& derived : defaultPaths_) {
            if (storedPathMatchesDefault(derived, stored)) {
                return true;
            }
        }
        return false;
    }

    const Json::Value& stored_;
    Json::Value& findings_;
    const StoredPaths paths_;
    ShareRecordCache shares_;
    const std::unordered_set<std::string> defaultPaths_ = defaultEntryPaths();
};

}  // namespace

void checkStoredEntries(const Json::Value& stored, Json::Value& findings)
{
    EntryChecks(stored, findings).run();
}

}  // namespace VELKIndexUtils
