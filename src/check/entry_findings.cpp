// SPDX-License-Identifier: MIT
#include "check/entry_findings.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <unordered_set>

#include <velk/indexutils.h>

#include "check/finding.h"
#include "check/stored_paths.h"
#include "config/fixed_paths.h"
#include "config/index_folder_entry.h"
#include "path/entry_path.h"
#include "folders/folder_state.h"
#include "posix/system_calls.h"
#include "shares/share_record_cache.h"
#include "shares/share_walk.h"

namespace VELKIndexUtils {

namespace {

struct MediaShare {
    const char* name;
    const char* serviceLink;
};

const MediaShare kMediaShares[] = {
    {"photo", paths::kPhotoServiceLink},
    {"music", paths::kMusicServiceLink},
    {"video", paths::kVideoServiceLink},
};

// Whether the share service can say where shares live now: its database
// opens and lists a share. A walk whose cursor fails at once looks like a
// database without shares, so that tells nothing either.
bool shareServiceAnswers()
{
    bool anyShare = false;
    return walkShareRecords([&](ShareRecord&) { anyShare = true; }, WalkLog::Nothing) && anyShare;
}

// The paths of the default entries that the service links give now, and
// whether that is all of them: a media share whose link cannot be read now,
// or whose link the share service could not place, may have one that
// cannot be told.
struct DefaultEntryPaths {
    std::unordered_set<std::string> paths;
    bool complete = true;
};

DefaultEntryPaths defaultEntryPaths()
{
    DefaultEntryPaths defaults;
    bool linkReadButNotPlaced = false;
    for (const MediaShare& share : kMediaShares) {
        const Json::Value rule = createDefaultShareRule(share.name, FALSE);
        if (const auto path = entryPathView(rule)) {
            defaults.paths.emplace(*path);
            continue;
        }
        // No link, or no link there, is a definite answer: no default entry.
        char target[4096];
        if (posix::sys.readlink(share.serviceLink, target, sizeof target) >= 0) {
            linkReadButNotPlaced = true;
        } else if (errno != ENOENT && errno != EINVAL && errno != ENOTDIR) {
            defaults.complete = false;
        }
    }
    if (linkReadButNotPlaced && defaults.complete) {
        defaults.complete = shareServiceAnswers();
    }
    return defaults;
}

bool cannotTellNow(FolderState state)
{
    return state == FolderState::VolumeOffline || state == FolderState::Unreadable;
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
            const FolderState state = checkFolder(stored_[index], index);
            if (const auto path = entryPathView(stored_[index])) {
                checkPath(stored_[index], index, *path, state);
            }
        }
    }

private:
    FolderState checkFolder(const Json::Value& entry, Json::ArrayIndex index)
    {
        const FolderCheck check = checkFolderOf(entry, shares_);
        if (check.state != FolderState::Present) {
            addFolderFinding(entry, index, check.state, check.leadsTo);
        }
        return check.state;
    }

    void addFolderFinding(const Json::Value& entry, Json::ArrayIndex index, FolderState state,
                          const std::string& leadsTo)
    {
        Json::Value folder = makeEntryFinding("folder", entry, index);
        folder["reason"] = describe(state);
        if (state == FolderState::OutsideShares) {
            folder["leadsTo"] = leadsTo;
        }
        findings_.append(folder);
    }

    void checkPath(const Json::Value& entry, Json::ArrayIndex index, std::string_view path,
                   FolderState state)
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
        // Stale only when that is certain: while its folder, or the default
        // entries of today, cannot be told, it may be the default entry.
        if (isStoredDefault(entry) && !matchesADefaultEntry(path) && !cannotTellNow(state)) {
            if (defaults_.complete) {
                findings_.append(makeEntryFinding("staleDefault", entry, index));
            } else if (state == FolderState::Present) {
                addFolderFinding(entry, index, FolderState::Unreadable, std::string());
            }
        }
    }

    // A stored default entry stands for the default entry of the same path,
    // also when it was stored with a trailing "/", as the effective list
    // reads it.
    bool matchesADefaultEntry(std::string_view path) const
    {
        const std::string stored(path);
        for (const std::string& derived : defaults_.paths) {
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
    const DefaultEntryPaths defaults_ = defaultEntryPaths();
};

}  // namespace

void checkStoredEntries(const Json::Value& stored, Json::Value& findings)
{
    EntryChecks(stored, findings).run();
}

}  // namespace VELKIndexUtils
