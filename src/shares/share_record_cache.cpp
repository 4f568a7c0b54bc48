// SPDX-License-Identifier: MIT
#include "shares/share_record_cache.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/stat.h>

#include "path/share_path_views.h"
#include "platform/velk_platform.h"
#include "posix/system_calls.h"
#include "shares/share_record_slot.h"
#include "shares/share_walk.h"

namespace VELKIndexUtils {

namespace {

// realpath of a path, or nothing (and why in `error`) when it cannot be
// resolved.
std::optional<std::string> resolvedPath(const std::string& path, int& error)
{
    char* resolved = posix::sys.realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();  // our own memory, not the location's state
        }
        error = errno;
        return std::nullopt;
    }
    // Released also when the copy runs out of memory.
    const std::unique_ptr<char, decltype(&free)> owned(resolved, &free);
    return std::string(owned.get());
}

ShareRecordCache::Location locationStateOf(const std::string& location, int& error)
{
    struct stat info;
    if (posix::sys.stat(location.c_str(), &info) != 0) {
        error = errno;
        const bool absent = error == ENOENT || error == ENOTDIR;
        return absent ? ShareRecordCache::Location::Missing
                      : ShareRecordCache::Location::Unreadable;
    }
    return S_ISDIR(info.st_mode) ? ShareRecordCache::Location::Directory
                                 : ShareRecordCache::Location::Missing;
}

}  // namespace

ShareRecordCache::Share& ShareRecordCache::entryOf(std::string_view name)
{
    if (last_.share != nullptr && name == last_.name) {
        return *last_.share;
    }
    std::string key(name);
    auto found = shares_.find(key);
    if (found == shares_.end()) {
        Share looked = lookUp(key);
        found = shares_.emplace(key, std::move(looked)).first;
    }
    // The map's elements stay where they are as it grows.
    last_.share = &found->second;
    last_.name = std::move(key);
    return *last_.share;
}

const ShareRecordCache::Share& ShareRecordCache::share(std::string_view name)
{
    return entryOf(name);
}

ShareRecordCache::Share ShareRecordCache::lookUp(const std::string& name)
{
    Share share;
    {
        // A fresh record for each share, released right after the look-up,
        // also when a failed look-up set it anyway.
        ShareRecordSlot record;
        if (VELKShareGet(name.c_str(), record.address()) == 0 && record.get() != nullptr) {
            noteAnswered(name);
            // A record without a location places the share nowhere: joining
            // "" with a folder path would name a folder below the root.
            const char* location = record.get()->location;
            if (location != nullptr && *location != '\0') {
                share.lookup = Lookup::Found;
                share.location = location;
            } else {
                share.failure = {"VELKShareGet", 0};
            }
            return share;
        }
    }
    if (!confirmAbsence_) {
        share.failure = {"VELKShareGet", 0};
        return share;  // what failed is not asked for
    }
    // The code tells nothing about the share: platforms give their own
    // numbers for "no such share", or none, or keep one from an earlier
    // failure. It only says what failed; the walks decide.
    share.failure = {"VELKShareGet", DORVUErrGet()};
    switch (absenceOf(name)) {
        case Absence::Confirmed:
            share.lookup = Lookup::Absent;
            if (!firstAbsent_) {
                firstAbsent_ = WithdrawnAbsence{name, share.failure};
            }
            break;
        case Absence::InDoubt: break;
        case Absence::DatabaseUnusable:
            databaseUnusable_ = true;
            share.lookup = Lookup::Unusable;
            share.failure = {"VELKShareDBOpen", walkError_};
            break;
    }
    return share;
}

void ShareRecordCache::noteAnswered(const std::string& name)
{
    if (!confirmAbsence_) {
        return;
    }
    if (!walked_) {
        answeredBeforeWalk_.push_back(name);
    } else if (walkedNames_.count(name) == 0) {
        walkContradicted_ = true;
    }
}

// The cursor of the share database ends a walk the same way whether it got
// to the end or failed on the way, so a walk cut short by a read error looks
// complete, and every share after the break would look gone. The walks are
// trusted to say "no such share" only when nothing shows such a break: the
// database opens; the first walk lists at least one share, and only records
// with a name; it lists every share that the service gave this cache so far
// (and a share that the service gives later, and the walk did not list,
// takes the trust away for the shares asked after it); and a second walk
// gives the same names in the same order, so that a failure at one moment
// does not pass for the end. A cursor that fails at the same share every
// time, before any share this cache has seen, is not caught: nothing the
// platform gives tells it apart from the end.
ShareRecordCache::Absence ShareRecordCache::absenceOf(const std::string& name)
{
    if (!walkDatabase()) {
        return Absence::DatabaseUnusable;
    }
    if (walkedNames_.count(name) != 0) {
        return Absence::InDoubt;  // the service knows it, but could not give it now
    }
    if (walked_->empty() || walkHasNameless_ || walkContradicted_) {
        return Absence::InDoubt;
    }
    if (!repeatWalk()) {
        return Absence::DatabaseUnusable;
    }
    return repeat_ == Repeat::SameNames ? Absence::Confirmed : Absence::InDoubt;
}

std::optional<std::string> ShareRecordCache::diskPathOf(std::string_view sharePath)
{
    const Share& found = share(shareNameOf(sharePath));
    if (found.lookup != Lookup::Found) {
        return std::nullopt;
    }
    return joinedPath(found.location, folderPathOf(sharePath));
}

ShareRecordCache::Location ShareRecordCache::locationOf(std::string_view name)
{
    Share& share = entryOf(name);
    if (share.lookup != Lookup::Found) {
        return Location::Unreadable;
    }
    if (!share.locationState) {
        int error = 0;
        share.locationState = locationStateOf(share.location, error);
        if (*share.locationState == Location::Directory) {
            share.realLocation = resolvedPath(share.location, error);
        }
        // A location that is not there (Missing) is an answer, not a failure.
        if (*share.locationState != Location::Missing && !share.realLocation) {
            share.failure = {nullptr, error};
        }
    }
    return *share.locationState;
}

bool ShareRecordCache::walkDatabase()
{
    if (walked_) {
        return true;
    }
    if (walkFailed_) {
        return false;
    }
    // Only copied during the walk: no other share-service call may come
    // while the database is open.
    std::vector<WalkedShare> found;
    bool nameless = false;
    const bool opened = walkShareRecords(
        [&found, &nameless](ShareRecord& share) {
            if (share.name == nullptr) {
                nameless = true;
                return;
            }
            found.push_back({share.name, share.location != nullptr ? share.location : ""});
        },
        walkLog(), &walkError_);
    if (!opened) {
        walkFailed_ = true;
        return false;
    }
    walked_ = std::move(found);
    if (confirmAbsence_) {
        walkHasNameless_ = nameless;
        for (const WalkedShare& share : *walked_) {
            walkedNames_.insert(share.name);
        }
        for (const std::string& answered : answeredBeforeWalk_) {
            walkContradicted_ = walkContradicted_ || walkedNames_.count(answered) == 0;
        }
        answeredBeforeWalk_.clear();
    }
    return true;
}

bool ShareRecordCache::repeatWalk()
{
    if (repeat_ == Repeat::NotMade) {
        size_t next = 0;
        bool same = true;
        const bool opened = walkShareRecords(
            [this, &next, &same](const ShareRecord& share) {
                same = same && share.name != nullptr && next < walked_->size() &&
                       (*walked_)[next].name == share.name;
                ++next;
            },
            walkLog(), &walkError_);
        repeat_ = !opened                           ? Repeat::Unopened
                  : same && next == walked_->size() ? Repeat::SameNames
                                                    : Repeat::Differs;
    }
    return repeat_ != Repeat::Unopened;
}

const std::vector<std::optional<std::string>>& ShareRecordCache::walkedRealLocations()
{
    if (!walkedRealLocations_) {
        std::vector<std::optional<std::string>> real;
        real.reserve(walked_->size());
        for (const WalkedShare& share : *walked_) {
            int error = 0;
            real.emplace_back();
            if (!share.location.empty() &&
                locationStateOf(share.location, error) == Location::Directory) {
                real.back() = resolvedPath(share.location, error);
            }
        }
        walkedRealLocations_ = std::move(real);
    }
    return *walkedRealLocations_;
}

ShareRecordCache::Containment ShareRecordCache::containmentOf(const std::string& realPath,
                                                              std::string_view ownShare,
                                                              ShareFailure* why)
{
    // The common case costs nothing more: the entry's own share.
    if (locationOf(ownShare) == Location::Directory) {
        const Share& own = entryOf(ownShare);
        if (!own.realLocation) {
            if (why != nullptr) {
                *why = own.failure;
            }
            return Containment::Unknown;  // its own share's place cannot be told
        }
        if (liesWithin(realPath, *own.realLocation)) {
            return Containment::Inside;
        }
    }
    // A link from one share into another is allowed.
    if (!walkDatabase()) {
        if (why != nullptr) {
            *why = {"VELKShareDBOpen", walkError_};
        }
        return Containment::Unknown;
    }
    for (const auto& location : walkedRealLocations()) {
        if (location && liesWithin(realPath, *location)) {
            return Containment::Inside;
        }
    }
    return Containment::Outside;
}

}  // namespace VELKIndexUtils
