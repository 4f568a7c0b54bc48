#include "shares/share_directory.h"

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

// realpath of a path, or nothing when it cannot be resolved.
std::optional<std::string> resolvedPath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();  // our own memory, not the location's state
        }
        return std::nullopt;
    }
    // Released also when the copy runs out of memory.
    const std::unique_ptr<char, decltype(&free)> owned(resolved, &free);
    return std::string(owned.get());
}

ShareDirectory::Location locationStateOf(const std::string& location)
{
    struct stat info;
    if (stat(location.c_str(), &info) != 0) {
        const bool absent = errno == ENOENT || errno == ENOTDIR;
        return absent ? ShareDirectory::Location::Missing : ShareDirectory::Location::Unreadable;
    }
    return S_ISDIR(info.st_mode) ? ShareDirectory::Location::Directory
                                 : ShareDirectory::Location::Missing;
}

}  // namespace

ShareDirectory::Share& ShareDirectory::entryOf(std::string_view name)
{
    std::string key(name);
    auto found = shares_.find(key);
    if (found == shares_.end()) {
        Share looked = lookUp(key);
        found = shares_.emplace(std::move(key), std::move(looked)).first;
    }
    return found->second;
}

const ShareDirectory::Share& ShareDirectory::share(std::string_view name)
{
    return entryOf(name);
}

ShareDirectory::Share ShareDirectory::lookUp(const std::string& name)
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
            }
            return share;
        }
    }
    if (!confirmAbsence_) {
        return share;
    }
    if (!walkDatabase()) {
        databaseUnusable_ = true;
        share.lookup = Lookup::Unusable;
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

std::optional<std::string> ShareDirectory::diskPathOf(std::string_view sharePath)
{
    const Share& found = share(shareNameOf(sharePath));
    if (found.lookup != Lookup::Found) {
        return std::nullopt;
    }
    return joinedPath(found.location, folderPathOf(sharePath));
}

ShareDirectory::Location ShareDirectory::locationOf(std::string_view name)
{
    Share& share = entryOf(name);
    if (share.lookup != Lookup::Found) {
        return Location::Unreadable;
    }
    if (!share.locationState) {
        share.locationState = locationStateOf(share.location);
        if (*share.locationState == Location::Directory) {
            share.realLocation = resolvedPath(share.location);
        }
    }
    return *share.locationState;
}

bool ShareDirectory::walkDatabase()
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
        return false;
    }
    walked_.emplace();
    for (auto& [name, location] : found) {
        std::optional<std::string> real;
        if (!location.empty() && locationStateOf(location) == Location::Directory) {
            real = resolvedPath(location);
        }
        walked_->emplace_back(std::move(name), std::move(real));
    }
    return true;
}

ShareDirectory::Containment ShareDirectory::containmentOf(const std::string& realPath,
                                                          std::string_view ownShare)
{
    // The common case costs nothing more: the entry's own share.
    if (locationOf(ownShare) == Location::Directory) {
        const auto& own = entryOf(ownShare).realLocation;
        if (!own) {
            return Containment::Unknown;  // its own share's place cannot be told
        }
        if (liesWithin(realPath, *own)) {
            return Containment::Inside;
        }
    }
    // A link from one share into another is allowed.
    if (!walkDatabase()) {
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
