// SPDX-License-Identifier: MIT
#include "shares/share_record_cache.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/stat.h>

#include "path/share_path_views.h"
#include "platform/velk_platform.h"
#include "shares/share_record_slot.h"
#include "shares/share_walk.h"

namespace VELKIndexUtils {

namespace {

// realpath of a path, or nothing (and why in `error`) when it cannot be
// resolved.
std::optional<std::string> resolvedPath(const std::string& path, int& error)
{
    char* resolved = realpath(path.c_str(), nullptr);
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
    if (stat(location.c_str(), &info) != 0) {
        error = errno;
        const bool absent = error == ENOENT || error == ENOTDIR;
        return absent ? ShareRecordCache::Location::Missing
                      : ShareRecordCache::Location::Unreadable;
    }
    return S_ISDIR(info.st_mode) ? ShareRecordCache::Location::Directory
                                 : ShareRecordCache::Location::Missing;
}

// The platform answers a share it does not have with ENOENT. A platform that
// gives no code is taken at its word, as the share service's callers always
// have; the walk of the database confirms it. Any other code (out of memory,
// a read error) says that the service could not answer.
bool saysNoSuchShare(int code)
{
    return code == 0 || code == ENOENT;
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
    const int code = DORVUErrGet();
    share.failure = {"VELKShareGet", code};
    if (!saysNoSuchShare(code)) {
        return share;
    }
    if (!walkDatabase()) {
        databaseUnusable_ = true;
        share.lookup = Lookup::Unusable;
        share.failure = {"VELKShareDBOpen", walkError_};
        return share;
    }
    for (const auto& walkedShare : *walked_) {
        if (walkedShare.first == name) {
            return share;  // the service knows it, but could not give it now
        }
    }
    share.lookup = Lookup::Absent;
    return share;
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
    std::vector<std::pair<std::string, std::string>> found;
    const bool opened = walkShares([&found](ShareRecord& share) {
        found.emplace_back(share.name, share.location != nullptr ? share.location : "");
    });
    if (!opened) {
        walkFailed_ = true;
        walkError_ = DORVUErrGet();
        return false;
    }
    walked_.emplace();
    for (auto& [name, location] : found) {
        std::optional<std::string> real;
        int error = 0;
        if (!location.empty() && locationStateOf(location, error) == Location::Directory) {
            real = resolvedPath(location, error);
        }
        walked_->emplace_back(std::move(name), std::move(real));
    }
    return true;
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
    for (const auto& walkedShare : *walked_) {
        if (walkedShare.second && liesWithin(realPath, *walkedShare.second)) {
            return Containment::Inside;
        }
    }
    return Containment::Outside;
}

}  // namespace VELKIndexUtils
