// SPDX-License-Identifier: MIT
// Every fixed path the library uses, but the daemons' pid files, which
// daemons/ keeps beside the signals sent through them. VELK_ROOT (empty in a
// device build) is prepended at compile time so that test builds work inside
// a sandbox folder; it comes from the generated velk_build_config.h.
#ifndef VELK_FIXED_PATHS_H
#define VELK_FIXED_PATHS_H

#include "velk_build_config.h"

namespace VELKIndexUtils::paths {

inline constexpr const char kConfDir[] = VELK_ROOT "/usr/velk/etc";
inline constexpr const char kConfFile[] = VELK_ROOT "/usr/velk/etc/index_folder.conf";
// Beside the configuration file: the temporary file of a save, and the lock
// file that orders saves and applies.
inline constexpr const char kConfTempFile[] = VELK_ROOT "/usr/velk/etc/index_folder.conf.tmp";
inline constexpr const char kConfLockFile[] = VELK_ROOT "/usr/velk/etc/index_folder.conf.lock";
// Held by an apply from start to end, so that applies run one after the other;
// saves take only kConfLockFile, for as long as a store lasts.
inline constexpr const char kApplyLockFile[] =
    VELK_ROOT "/usr/velk/etc/index_folder.conf.apply.lock";
// The queue of steps that applies still owe once they have stored their
// lists, its temporary file, and the fixed name beside which a file at its
// place that cannot be a queue is moved aside: to that name, ".", the time
// and a number (apply/owed_file.h). Earlier releases moved it to the fixed
// name itself.
inline constexpr const char kOwedQueueFile[] = VELK_ROOT "/usr/velk/etc/index_folder.conf.owed";
inline constexpr const char kOwedQueueTempFile[] =
    VELK_ROOT "/usr/velk/etc/index_folder.conf.owed.tmp";
inline constexpr const char kOwedQueueSetAsideFile[] =
    VELK_ROOT "/usr/velk/etc/index_folder.conf.owed.bad";
// The journal that earlier releases wrote in the queue's place: read once,
// its work queued, then removed; one that cannot be a journal is set aside
// as a queue is.
inline constexpr const char kJournalFile[] = VELK_ROOT "/usr/velk/etc/index_folder.conf.journal";
inline constexpr const char kJournalTempFile[] =
    VELK_ROOT "/usr/velk/etc/index_folder.conf.journal.tmp";
inline constexpr const char kJournalSetAsideFile[] =
    VELK_ROOT "/usr/velk/etc/index_folder.conf.journal.bad";
inline constexpr const char kIndexerTool[] = VELK_ROOT "/usr/velk/bin/velkindex";
inline constexpr const char kPhotoServiceLink[] = VELK_ROOT "/var/services/photo";
inline constexpr const char kMusicServiceLink[] = VELK_ROOT "/var/services/music";
inline constexpr const char kVideoServiceLink[] = VELK_ROOT "/var/services/video";

}  // namespace VELKIndexUtils::paths

#endif  // VELK_FIXED_PATHS_H
