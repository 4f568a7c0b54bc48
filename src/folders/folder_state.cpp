// SPDX-License-Identifier: MIT
#include "folders/folder_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

#include "config/utf8_validity.h"
#include "path/entry_path.h"
#include "path/share_path_views.h"
#include "posix/system_calls.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

namespace {

// stat answers that say for certain that no folder is there. A path too long
// for the file system, or a loop of symbolic links, can never name one
// either until someone changes it.
bool meansNoFolder(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

FolderCheck unreadable(ShareFailure failure)
{
    return {FolderState::Unreadable, failure, {}};
}

// A system call's errno that says nothing for certain about the folder.
FolderCheck unreadableBy(int error)
{
    return unreadable({nullptr, error});
}

FolderCheck checkOfContainment(ShareRecordCache& shares, const std::string& realPath,
                               std::string_view share)
{
    ShareFailure why;
    switch (shares.containmentOf(realPath, share, &why)) {
        case ShareRecordCache::Containment::Inside: return {FolderState::Present, {}, {}};
        case ShareRecordCache::Containment::Outside:
            return {FolderState::OutsideShares, {}, realPath};
        case ShareRecordCache::Containment::Unknown: break;
    }
    return unreadable(why);
}

std::optional<std::string> realPathOf(const std::string& path, int& error)
{
    char* resolved = posix::sys.realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        // Our own memory running out says nothing about the folder: the call
        // fails instead.
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        error = errno;
        return std::nullopt;
    }
    // Released also when the copy runs out of memory.
    const std::unique_ptr<char, decltype(&free)> owned(resolved, &free);
    return std::string(owned.get());
}

// A missing folder whose nearest existing parent lies outside the shares (a
// link inside a share that leads out) is outside the shares too: the indexer
// must never be pointed there, not even to forget a folder.
FolderCheck checkOfMissing(const std::string& diskPath, ShareRecordCache& shares,
                           std::string_view share)
{
    std::string parent = diskPath;
    for (auto slash = parent.rfind('/'); slash != std::string::npos && slash > 0;
         slash = parent.rfind('/')) {
        parent.resize(slash);
        int error = 0;
        if (const auto real = realPathOf(parent, error)) {
            FolderCheck check = checkOfContainment(shares, *real, share);
            if (check.state == FolderState::Present) {
                check.state = FolderState::Missing;
            } else if (check.state == FolderState::OutsideShares) {
                // Where the missing folder would be: the parent's real path
                // (no "/" of its own at the end but for the root) and the rest.
                if (check.leadsTo == "/") {
                    check.leadsTo.clear();
                }
                check.leadsTo.append(diskPath, slash, std::string::npos);
            }
            return check;
        }
        if (!meansNoFolder(error)) {
            return unreadableBy(error);
        }
    }
    return {FolderState::Missing, {}, {}};
}

// The folder below a share's real location, walked one component at a time
// with lstat: as long as no component is a symbolic link, the path walked is
// the folder's real path and lies inside the share by construction, at one
// system call a component. A link ends the walk: the kernel resolves it.
enum class Walk { Directory, NoFolder, Unreadable, MeetsLink };

Walk walkBelow(std::string path, std::string_view folderPath, int& error)
{
    while (!folderPath.empty()) {
        const auto slash = folderPath.find('/');
        const std::string_view component = folderPath.substr(0, slash);
        folderPath =
            slash == std::string_view::npos ? std::string_view() : folderPath.substr(slash + 1);
        if (component.empty()) {
            continue;  // "a//b" and "a/" name what "a/b" and "a" name
        }
        path += '/';
        path += component;
        struct stat info;
        if (posix::sys.lstat(path.c_str(), &info) != 0) {
            error = errno;
            return meansNoFolder(error) ? Walk::NoFolder : Walk::Unreadable;
        }
        if (S_ISLNK(info.st_mode)) {
            return Walk::MeetsLink;
        }
        if (!S_ISDIR(info.st_mode)) {
            return Walk::NoFolder;
        }
    }
    return Walk::Directory;
}

// Any path below a share's location, links and all: stat, then realpath, then
// the real path against every share.
FolderCheck checkThroughLinks(const std::string& diskPath, ShareRecordCache& shares,
                              std::string_view share)
{
    struct stat info;
    if (posix::sys.stat(diskPath.c_str(), &info) != 0) {
        const int error = errno;
        return meansNoFolder(error) ? checkOfMissing(diskPath, shares, share) : unreadableBy(error);
    }
    if (!S_ISDIR(info.st_mode)) {
        return {FolderState::Missing, {}, {}};
    }
    int error = 0;
    const auto real = realPathOf(diskPath, error);
    if (!real) {
        return meansNoFolder(error) ? FolderCheck{FolderState::Missing, {}, {}}
                                    : unreadableBy(error);
    }
    return checkOfContainment(shares, *real, share);
}

FolderCheck checkOfLocation(const ShareRecordCache::Share& share,
                            ShareRecordCache::Location location)
{
    if (location == ShareRecordCache::Location::Missing) {
        return {FolderState::VolumeOffline, {}, {}};
    }
    return unreadable(share.failure);
}

// A share that was not found: only a confirmed absence is an answer.
FolderCheck checkOfFailedLookup(const ShareRecordCache::Share& share)
{
    if (share.lookup == ShareRecordCache::Lookup::Absent) {
        return {FolderState::UnknownShare, {}, {}};
    }
    return unreadable(share.failure);
}

}  // namespace

bool isGone(FolderState state)
{
    switch (state) {
        case FolderState::Missing:
        case FolderState::UnknownShare:
        case FolderState::Refused:
        case FolderState::OutsideShares: return true;
        case FolderState::Present:
        case FolderState::VolumeOffline:
        case FolderState::Unreadable: return false;
    }
    return false;
}

const char* describe(FolderState state)
{
    switch (state) {
        case FolderState::Present: return "present";
        case FolderState::Missing: return "folder missing";
        case FolderState::UnknownShare: return "unknown share";
        case FolderState::Refused: return "refused path";
        case FolderState::OutsideShares: return "outside the shares";
        case FolderState::VolumeOffline: return "volume offline";
        case FolderState::Unreadable: return "cannot be checked";
    }
    return "cannot be checked";
}

FolderCheck checkFolderOfPath(std::string_view sharePath, ShareRecordCache& shares)
{
    if (!isAcceptableSharePath(sharePath)) {
        return {FolderState::Refused, {}, {}};
    }
    const std::string_view name = shareNameOf(sharePath);
    const ShareRecordCache::Share& share = shares.share(name);
    if (share.lookup != ShareRecordCache::Lookup::Found) {
        return checkOfFailedLookup(share);
    }
    const ShareRecordCache::Location location = shares.locationOf(name);
    if (location != ShareRecordCache::Location::Directory) {
        return checkOfLocation(share, location);
    }
    if (const auto& realLocation = share.realLocation) {
        int error = 0;
        switch (walkBelow(*realLocation, folderPathOf(sharePath), error)) {
            case Walk::Directory: return {FolderState::Present, {}, {}};
            case Walk::NoFolder: return {FolderState::Missing, {}, {}};
            case Walk::Unreadable: return unreadableBy(error);
            case Walk::MeetsLink: break;
        }
    }
    return checkThroughLinks(*shares.diskPathOf(sharePath), shares, name);
}

FolderCheck checkFolderOf(const Json::Value& entry, ShareRecordCache& shares)
{
    // A path that the configuration file could not store as given (not
    // UTF-8) is refused too: kept, it would be saved altered and no longer
    // name its folder.
    const auto path = entryPathView(entry);
    if (!path || !isValidUtf8(*path)) {
        return {FolderState::Refused, {}, {}};
    }
    return checkFolderOfPath(*path, shares);
}

FolderState folderStateOfPath(std::string_view sharePath, ShareRecordCache& shares)
{
    return checkFolderOfPath(sharePath, shares).state;
}

FolderState folderStateOf(const Json::Value& entry, ShareRecordCache& shares)
{
    return checkFolderOf(entry, shares).state;
}

std::string describe(const ShareFailure& failure)
{
    if (failure.shareCall == nullptr) {
        return failure.code != 0 ? strerror(failure.code) : "unknown error";
    }
    if (failure.code == 0) {
        return std::string(failure.shareCall) + " gave no usable answer";
    }
    char text[64];
    snprintf(text, sizeof text, "%s failed[%X]", failure.shareCall,
             static_cast<unsigned>(failure.code));
    return text;
}

}  // namespace VELKIndexUtils
