// SPDX-License-Identifier: MIT
// What one apply (or one look-up by path) learns from the share service,
// kept for the rest of that call: each share is looked up once, its location
// checked once, and the share database walked at most twice (once, where no
// look-up's failure is to be confirmed). Nothing is kept between calls.
// Internal: not exported.
#ifndef VELK_SHARE_RECORD_CACHE_H
#define VELK_SHARE_RECORD_CACHE_H

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "shares/share_walk.h"

namespace VELKIndexUtils {

// Why the share service or the file system could not answer a question
// about a share: the share service's function and the code DORVUErrGet gave
// right after it, or (with no function named) the errno of a system call.
struct ShareFailure {
    const char* shareCall = nullptr;
    int code = 0;
};

// What a look-up that fails means for whether the share exists.
enum class FailedLookups {
    // Confirmed against the walks of the share database before the share
    // counts as Absent; a database that cannot be opened is logged (409).
    // For the apply.
    ConfirmAbsence,
    // Read as NotAnswered; the database is never walked for them, and a walk
    // (for a folder reached through a link into another share) logs
    // nothing. For callers that only need to know whether a folder is there
    // now.
    LeaveUnanswered,
};

class ShareRecordCache {
public:
    enum class Lookup {
        Found,        // the share service gave the share and its location
        Absent,       // the look-up failed, whatever its code, and a walk of the
                      // share database that can be trusted does not list it
        NotAnswered,  // the look-up failed and the share may exist: a walk
                      // lists it, the walks cannot be trusted, or they were
                      // not asked; or its record has no location
        Unusable,     // the look-up failed and the database cannot be opened
    };

    // The share's location as the file system sees it.
    enum class Location {
        Directory,  // an existing directory
        Missing,    // not an existing directory: its volume is not mounted
        Unreadable  // stat failed for another reason
    };

    struct Share {
        Lookup lookup = Lookup::NotAnswered;
        std::string location;  // when Found
        std::optional<Location> locationState;
        std::optional<std::string> realLocation;  // realpath, once the location is a Directory
        // Why the share is not Found, or why its location is Unreadable or
        // its real location unknown.
        ShareFailure failure;
    };

    explicit ShareRecordCache(FailedLookups failedLookups = FailedLookups::ConfirmAbsence)
        : confirmAbsence_(failedLookups == FailedLookups::ConfirmAbsence)
    {
    }

    // The share of this name, looked up on first use.
    const Share& share(std::string_view name);

    // The disk path of a share path: its share's location joined with its
    // folder path, when the share is Found.
    std::optional<std::string> diskPathOf(std::string_view sharePath);

    // The location state of a Found share, checked on first use.
    Location locationOf(std::string_view name);

    enum class Containment { Inside, Outside, Unknown };

    // Whether `realPath` (symbolic links resolved) lies within the real
    // location of a share: the named share first, then, only when needed,
    // every share of the database (walked at most once). Unknown when the
    // database cannot be opened to tell, or the named share's real location
    // cannot be told; then *why (when given) says what failed.
    Containment containmentOf(const std::string& realPath, std::string_view ownShare,
                              ShareFailure* why = nullptr);

    // True once a failed look-up met a share database that cannot be opened.
    bool databaseUnusable() const { return databaseUnusable_; }
    // A share taken for absent by walks that a later answer of the service
    // showed to be cut short (the service gave a share they did not list):
    // that absence was not definite. Its name and its look-up's failure.
    struct WithdrawnAbsence {
        std::string share;
        ShareFailure failure;
    };
    std::optional<WithdrawnAbsence> withdrawnAbsence() const
    {
        if (!walkContradicted_ || !firstAbsent_) {
            return std::nullopt;
        }
        return firstAbsent_;
    }

private:
    // What the walks of the share database say about a share that the
    // service did not give.
    enum class Absence { Confirmed, InDoubt, DatabaseUnusable };
    // The second walk, made only to confirm an absence.
    enum class Repeat { NotMade, SameNames, Differs, Unopened };

    struct WalkedShare {
        std::string name;
        std::string location;
    };

    Share& entryOf(std::string_view name);
    Share lookUp(const std::string& name);
    void noteAnswered(const std::string& name);
    Absence absenceOf(const std::string& name);
    bool walkDatabase();
    bool repeatWalk();
    const std::vector<std::optional<std::string>>& walkedRealLocations();
    WalkLog walkLog() const { return confirmAbsence_ ? WalkLog::FailedOpen : WalkLog::Nothing; }

    bool confirmAbsence_;
    std::unordered_map<std::string, Share> shares_;
    // The share asked for last: a folder's check asks for its share twice,
    // and a list often holds a share's folders one after another. A copy of
    // the cache starts without it (it points into the map it came from); a
    // move keeps it, for the map's elements move along.
    struct LastShare {
        Share* share = nullptr;
        std::string name;
        LastShare() = default;
        LastShare(const LastShare&) {}
        LastShare& operator=(const LastShare&)
        {
            share = nullptr;
            return *this;
        }
        LastShare(LastShare&&) = default;
        LastShare& operator=(LastShare&&) = default;
    };
    LastShare last_;
    // The first walk: every named share, in the database's order; made at
    // the first need, once.
    std::optional<std::vector<WalkedShare>> walked_;
    bool walkFailed_ = false;
    int walkError_ = 0;  // DORVUErrGet's code after the database failed to open
    // The real path of each walked share's location where that is an
    // existing directory, resolved when a containment first needs it.
    std::optional<std::vector<std::optional<std::string>>> walkedRealLocations_;
    // For confirming absences only (ConfirmAbsence): the walked names, ...
    std::unordered_set<std::string> walkedNames_;
    // ... a record without a name in the first walk, ...
    bool walkHasNameless_ = false;
    // ... a share that the service gave and the first walk does not list, ...
    bool walkContradicted_ = false;
    std::optional<WithdrawnAbsence> firstAbsent_;  // the first share taken for absent
    // ... the shares the service gave before the first walk, ...
    std::vector<std::string> answeredBeforeWalk_;
    // ... and what the second walk gave.
    Repeat repeat_ = Repeat::NotMade;
    bool databaseUnusable_ = false;
};

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_RECORD_CACHE_H
