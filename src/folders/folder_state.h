// SPDX-License-Identifier: MIT
// What the file system and the share service say about the folder of an
// entry. Only a definite answer makes a folder gone; "cannot tell" never
// does. Internal: not exported.
#ifndef VELK_FOLDER_STATE_H
#define VELK_FOLDER_STATE_H

#include <string>
#include <string_view>

#include <json/json.h>

#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

enum class FolderState {
    Present,  // an existing directory inside the shares
    // Gone: a definite answer.
    Missing,        // the share and its volume are there, the folder is not
                    // (ENOENT, ENOTDIR, or not a directory)
    UnknownShare,   // the share service positively has no such share
    Refused,        // not an entry whose "path" is an acceptable share path
    OutsideShares,  // its real path lies outside the real path of every share
    // Cannot tell now.
    VolumeOffline,  // the share's location is not an existing directory
    Unreadable,     // a look-up or a stat failed for another reason (EIO,
                    // EACCES, ENOMEM, no descriptors, ...)
};

// True for the states that are a definite answer that the folder is gone.
bool isGone(FolderState state);

// "folder missing", "unknown share", "refused path", "outside the shares",
// "volume offline", "cannot be checked"; "present" for Present.
const char* describe(FolderState state);

// A folder's state; when it is Unreadable, what could not answer; when it
// is OutsideShares, where the folder leads.
struct FolderCheck {
    FolderState state = FolderState::Unreadable;
    ShareFailure failure;
    // OutsideShares only: the folder's real path, links resolved. For a
    // missing folder, its nearest existing parent's real path with the rest
    // of the folder's path after it.
    std::string leadsTo;
};

// The state of the folder of an index folder entry, and of a share path.
// Look-ups go through `shares`, once per share.
FolderCheck checkFolderOf(const Json::Value& entry, ShareRecordCache& shares);
FolderCheck checkFolderOfPath(std::string_view sharePath, ShareRecordCache& shares);
FolderState folderStateOf(const Json::Value& entry, ShareRecordCache& shares);
FolderState folderStateOfPath(std::string_view sharePath, ShareRecordCache& shares);

// What failed, for a person: "Input/output error" for a system call's errno,
// "VELKShareGet failed[C]" for the share service and its code.
std::string describe(const ShareFailure& failure);

}  // namespace VELKIndexUtils

#endif  // VELK_FOLDER_STATE_H
