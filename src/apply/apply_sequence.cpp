// The whole apply of a changed index folder list, in its fixed order: store
// the list (or remove the file), signal the daemons, reindex the deleted
// folders, update the shares' index folder bits, reindex the added and the
// updated folders.
#include <unistd.h>

#include <velk/indexutils.h>

#include "config/conf_file_writer.h"
#include "config/conf_lock.h"
#include "config/daemon_signals.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

namespace {

// Stores the filtered new list, or removes the file when the list is empty.
// The caller holds `lock` (or tried to): the save writes directly instead of
// through IndexFolderConfSave, whose own lock would wait for this one.
// False when the list could not be stored.
bool storeNewList(const Json::Value& newFolders, const ConfLock& lock)
{
    if (newFolders.empty()) {
        unlink(paths::kConfFile);  // a missing file is as good as removed
        return true;
    }
    if (!lock.held()) {
        lock.logFailure();
    } else if (writeConfFile(newFolders) == 0) {
        signalIndexDaemons();
        return true;
    }
    VELK_LOG(kApplySaveFailed);
    return false;
}

// A new list that is not a list at all (a string, a number, an object) is
// refused before anything changes: read as a list without entries, it would
// remove the stored list.
int refuseNonList(IndexFolderAction& action)
{
    action.addedFolders = Json::Value(Json::arrayValue);
    action.deletedFolders = Json::Value(Json::arrayValue);
    action.updatedFolders = Json::Value(Json::arrayValue);
    VELK_LOG(kApplySaveFailed);
    return 1;
}

}  // namespace

int IndexFolderAction::onApply(const Json::Value& newList, const Json::Value& changedEntries)
{
    // Copied before either member is assigned: a caller may pass this
    // object's own members.
    Json::Value newCopy = newList;
    Json::Value changedCopy = changedEntries;
    newFolders = std::move(newCopy);
    changedFolders = std::move(changedCopy);

    // Held to the end, so that applies in different processes run one after
    // the other and each compares against the list the previous one stored.
    ConfLock lock;
    oldFolders = IndexFolderConfOpen();
    if (!newFolders.isNull() && !newFolders.isArray()) {
        return refuseNonList(*this);
    }

    checkFoldersExist(newFolders);
    checkFoldersExist(changedFolders);
    setUpdatedIndexFolders();
    setDeletedIndexFolders();

    if (!storeNewList(newFolders, lock)) {
        return 1;
    }
    signalIndexDaemons();

    if (!addedFolders.empty() || !deletedFolders.empty()) {
        ReindexFolders(deletedFolders);
        ModifyShareStatus();
        ReindexFolders(addedFolders);
    }
    ReindexFolders(updatedFolders);
    return 0;
}

}  // namespace VELKIndexUtils
