// SPDX-License-Identifier: MIT
// Public interface of libvelkindexutils: the index folder list of the media
// indexing service, its configuration file, the share path helpers and the
// apply of a changed list.
//
// Callers include <velk/indexutils.h> and <json/json.h>.
#ifndef VELK_INDEXUTILS_H
#define VELK_INDEXUTILS_H

#include <string>

#include <json/json.h>

#if defined(VELK_INDEXUTILS_BUILDING)
#define VELK_EXPORT __attribute__((visibility("default")))
#else
#define VELK_EXPORT
#endif

// The platform's truth type: an int, zero is FALSE and any other value TRUE.
// The same typedef as the platform's own headers, so both may be included.
typedef int BOOL;
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

namespace VELKIndexUtils {

// ---- Configuration file ------------------------------------------------

// The list stored in the configuration file: whatever JSON the file holds, or
// an empty array when it is missing, unreadable or holds no JSON value.
VELK_EXPORT Json::Value IndexFolderConfOpen();

// Replaces the configuration file with `folders` as styled JSON, atomically,
// then signals the indexing daemon and the media server.
// Returns 0 on success, -1 on failure (the old file is left untouched).
VELK_EXPORT int IndexFolderConfSave(const Json::Value& folders);

// The default entry of the media share "photo", "music" or "video" (any
// letter case), derived from its service link; null when there is none.
// With fallbackToName TRUE an unresolvable link gives the path "/" + shareName.
VELK_EXPORT Json::Value createDefaultShareRule(const char* shareName, BOOL fallbackToName);

// The effective list: the resolvable default entries (photo, music, video)
// carrying their stored media flags, then the stored non-default entries.
VELK_EXPORT Json::Value IndexFolderConfLoad();

// Finishes the work that an interrupted apply still owes (its indexer runs),
// then brings every share's index folder bit in step with the stored list,
// which a bare IndexFolderConfSave leaves as it was. For a boot script, and
// harmless to call at any time. Returns 0 when nothing is owed any more, 1
// when the work could not be finished (the system log says why).
VELK_EXPORT int RecoverIndexFolderApply();

// Looks at the device once and tells what is not as a healthy device has it,
// for a program that shows it (velk-indexfolder check, the web interface).
// Only reads: no lock taken, no file written, no share record stored; a
// look-up that fails is logged as in every other call. Returns an array of
// objects, empty on a healthy device, each naming its rule in "kind":
//   "storedFile"     the configuration file is there but holds no whole list:
//                    "state" ("damaged" or "unreadable") and "problem"
//   "folder"         a stored entry's folder is not an existing directory
//                    inside the shares: "reason" ("folder missing", "unknown
//                    share", "refused path", "outside the shares", "volume
//                    offline", "cannot be checked")
//   "duplicatePath"  a "path" stored before, at element "sameAs"
//   "nestedEntry"    an entry inside the folder of the entry "inside" (a
//                    folder inside a media share, beside its default entry,
//                    is none)
//   "staleDefault"   a stored default entry that matches no default entry now
//   "shareBit"       the "share" whose index folder bit is not in step with
//                    the stored list; "indexFolderBit" is what it should be
//   "shareDatabase"  the share database cannot be opened to compare the bits
//   "applyRunning"   an apply is running now: the "pid" of the process that
//                    holds the apply lock, as the kernel tells it; when that
//                    process recorded its runs, also the "step" of its queue
//                    of owed work and the indexer "run" ("-D" or "-A") it
//                    started last, "since" then (seconds since the epoch)
//   "workOwed"       no apply runs, and an interrupted one still owes work,
//                    recorded in the file "path" (RecoverIndexFolderApply
//                    finishes it)
//   "temporaryFile"  the "path" of a temporary file an interrupted write left
//   "setAsideFile"   the "path" of a record of owed work that could not be
//                    one and was moved aside, and the "reason"
//   "uncheckablePlace" the "path" where a temporary file or a set-aside
//                    record would be cannot be looked at now ("problem": the
//                    error), so what is there cannot be told; "/proc/locks"
//                    or the apply lock file: whether an apply runs cannot be
//                    told (and neither "applyRunning" nor "workOwed" is given)
// The findings about a stored entry also hold its "element" (its index in
// the stored list) and the "entry" itself. They come in the order above,
// the entries' findings element by element. A program should show a kind
// it does not know rather than drop it: later releases may add kinds and
// members.
// Memory running out throws std::bad_alloc.
VELK_EXPORT Json::Value IndexFolderCheck();

// ---- Share paths -------------------------------------------------------

// "/vol1/photo/2010" -> "/vol1"
VELK_EXPORT std::string getVolumePath(std::string path);
// "/photo/2010/trip" -> "photo". Throws std::out_of_range for "".
VELK_EXPORT std::string getShareName(std::string path);
// "/photo/2010/trip" -> "2010/trip"
VELK_EXPORT std::string getFolderPath(std::string path);
// Joins two parts with exactly one "/" at the seam.
VELK_EXPORT std::string appendPath(std::string first, std::string second);
// True when `path` equals `parent` or lies below it, on whole components.
VELK_EXPORT bool IsEqualOrSubPath(const std::string& path, const std::string& parent);

// Finds the deepest entry of `folders` whose "path" covers the share path
// `path`. Returns 1 and sets *found, 0 when no entry covers the existing
// folder, -1 for a null argument, an unknown share, a folder that is not an
// existing directory, or a path that is refused. *found is written only on 1.
VELK_EXPORT int FindIndexFolderByPath(const Json::Value& folders, const char* path,
                                      const Json::Value** found);

// ---- Apply -------------------------------------------------------------

// Applies a changed index folder list end to end. Construct it, call onApply
// as often as needed; after each call the six lists show what was classified.
class VELK_EXPORT IndexFolderAction {
public:
    // Stores `newList` (after dropping entries whose folders are gone),
    // signals both daemons, reindexes deleted, added and updated folders and
    // brings the shares' index folder bits in step with the list. 0 when the
    // list was stored (a step that could not be done then stays owed, and
    // the next apply or RecoverIndexFolderApply does it); 1 when it was not
    // stored, and nothing changed. Changed entries given as null, [] or {}
    // are none. The caller's values stay as they are.
    int onApply(const Json::Value& newList, const Json::Value& changedEntries);
    // The same, for a caller that hands its lists over: entries are moved,
    // never copied, and the arguments are left empty.
    int onApply(Json::Value&& newList, Json::Value&& changedEntries);

    // Keeps only the entries whose folders are existing directories.
    void checkFoldersExist(Json::Value& folders);
    // Sorts changedFolders into addedFolders and updatedFolders by "path".
    void setUpdatedIndexFolders();
    // Collects the entries of oldFolders that newFolders no longer holds.
    void setDeletedIndexFolders();
    // Runs the indexer tool "-D" then "-A" on every folder of the list.
    void ReindexFolders(Json::Value& folders);
    // Sets or clears each share's index folder bit from newFolders.
    void ModifyShareStatus();

    Json::Value newFolders;
    Json::Value oldFolders;
    Json::Value addedFolders;
    Json::Value deletedFolders;
    Json::Value updatedFolders;
    Json::Value changedFolders;
};

}  // namespace VELKIndexUtils

#endif  // VELK_INDEXUTILS_H
