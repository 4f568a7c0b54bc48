// SPDX-License-Identifier: MIT
// The default entry of a media share, derived afresh from its service link on
// every call: the whole share, indexed for its own media type.
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include <velk/indexutils.h>

#include "config/fixed_paths.h"
#include "config/index_folder_entry.h"
#include "log/system_log.h"
#include "platform/velk_platform.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

namespace {

constexpr const char kDefaultFolderName[] = "Default Folder";
// Size of the link target and bin path buffers, and the size handed to
// readlink and to the share service.
constexpr int kPathBufferSize = 4096;

struct MediaShare {
    const char* name;
    const char* serviceLink;
    bool photo;
    bool music;
    bool video;
};

constexpr MediaShare kMediaShares[] = {
    {"photo", paths::kPhotoServiceLink, true, false, false},
    {"music", paths::kMusicServiceLink, false, true, false},
    {"video", paths::kVideoServiceLink, false, false, true},
};

// The media share of this name, letter case ignored; null for any other.
const MediaShare* mediaShareNamed(const char* shareName)
{
    for (const MediaShare& share : kMediaShares) {
        if (strcasecmp(shareName, share.name) == 0) {
            return &share;
        }
    }
    return nullptr;
}

// The share path that a service link leads to: its target from the first "/"
// at or after the bin path's length. Empty when the link cannot be read, the
// share service gives no bin path, or no such "/" exists.
std::string sharePathFromLink(const char* serviceLink)
{
    char target[kPathBufferSize];
    char binPath[kPathBufferSize];
    memset(target, 0, sizeof target);
    memset(binPath, 0, sizeof binPath);

    const ssize_t length = posix::sys.readlink(serviceLink, target, kPathBufferSize);
    // readlink does not terminate the target; one that fills the whole buffer
    // leaves no room for the NUL and is refused.
    if (length < 0 || length >= kPathBufferSize) {
        return std::string();
    }
    if (VELKShareBinPathGet(target, binPath, kPathBufferSize) < 0) {
        VELK_LOG(kBinPathFailed, target);
        return std::string();
    }
    // Only the bin path's length is used. strnlen keeps a bin path that the
    // service left unterminated inside its buffer.
    const std::string linkTarget(target, static_cast<size_t>(length));
    const auto slash = linkTarget.find('/', strnlen(binPath, sizeof binPath));
    if (slash == std::string::npos) {
        return std::string();
    }
    // A target written with a trailing "/" (/vol1/photo/) names the same
    // share; an entry path ending in "/" would cover nothing.
    const auto end = linkTarget.find_last_not_of('/');
    if (end == std::string::npos || end < slash) {
        return std::string();
    }
    return linkTarget.substr(slash, end + 1 - slash);
}

}  // namespace

Json::Value createDefaultShareRule(const char* shareName, BOOL fallbackToName)
{
    Json::Value rule;
    if (shareName == nullptr) {
        return rule;
    }
    const MediaShare* share = mediaShareNamed(shareName);
    if (share == nullptr) {
        return rule;
    }
    std::string sharePath = sharePathFromLink(share->serviceLink);
    if (sharePath.empty()) {
        if (!fallbackToName) {
            return rule;
        }
        // The caller's spelling, its letter case kept.
        sharePath = std::string("/") + shareName;
    }
    rule = makeIndexFolder(kDefaultFolderName, sharePath, share->photo, share->music, share->video,
                           true);
    return rule;
}

}  // namespace VELKIndexUtils
