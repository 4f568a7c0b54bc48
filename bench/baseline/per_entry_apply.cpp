#include "baseline/per_entry_apply.h"

#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "baseline/list_files.h"
#include "platform/velk_platform.h"
#include "support/bench_device.h"

namespace baseline {

namespace {

using VELKIndexUtils::IndexFolderAction;

// The lock file beside the configuration file, held for the whole apply.
class ListLock {
public:
    ListLock()
        : fd_(open(testsupport::confLockPath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                   0644))
    {
        if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
            benchsupport::fail("cannot take the lock of the configuration file");
        }
    }
    ~ListLock() { close(fd_); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    int fd_;
};

// The checks of the path that came before each look-up (no "." or ".."
// component, valid UTF-8) cost nanoseconds and are left out: this baseline is
// a little cheaper than the code it stands for, never dearer.
std::optional<std::string> sharePathOf(const Json::Value& entry)
{
    if (!entry.isObject() || !entry["path"].isString() || entry["path"].asString().empty()) {
        return std::nullopt;
    }
    return entry["path"].asString();
}

// A look-up with the record that `record` holds, which the share service
// reuses or releases.
std::optional<std::string> diskPathOf(const std::string& sharePath, ShareRecord** record)
{
    const std::string share = VELKIndexUtils::getShareName(sharePath);
    if (VELKShareGet(share.c_str(), record) != 0 || *record == nullptr ||
        (*record)->location == nullptr || *(*record)->location == '\0') {
        return std::nullopt;
    }
    return VELKIndexUtils::appendPath((*record)->location,
                                      VELKIndexUtils::getFolderPath(sharePath));
}

// One look-up with a record of its own, released after it, and one stat.
bool folderExists(const Json::Value& entry)
{
    const auto sharePath = sharePathOf(entry);
    if (!sharePath) {
        return false;
    }
    ShareRecord* record = nullptr;
    const auto diskPath = diskPathOf(*sharePath, &record);
    struct stat info;
    const bool exists = diskPath && stat(diskPath->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (record != nullptr) {
        VELKShareFree(record);
    }
    return exists;
}

void keepExistingFolders(Json::Value& folders)
{
    Json::Value kept(Json::arrayValue);
    if (folders.isArray()) {
        for (const Json::Value& entry : folders) {
            if (folderExists(entry)) {
                kept.append(entry);
            }
        }
    }
    folders = std::move(kept);
}

void reindex(const Json::Value& folders)
{
    static const std::string tool = testsupport::indexerToolPath();
    ShareRecord* record = nullptr;
    for (const Json::Value& entry : folders) {
        const auto sharePath = sharePathOf(entry);
        const auto diskPath = sharePath ? diskPathOf(*sharePath, &record) : std::nullopt;
        if (diskPath) {
            for (const char* option : {"-D", "-A"}) {
                DORVUExec(tool.c_str(), option, diskPath->c_str(), "-P", "media");
            }
        }
    }
    if (record != nullptr) {
        VELKShareFree(record);
    }
}

void store(const Json::Value& folders)
{
    const std::string path = testsupport::confPath();
    if (folders.empty()) {
        unlink(path.c_str());
        return;
    }
    replaceDurably(folders, path);
    signalDaemons();
}

}  // namespace

int applyWithPerEntryLookups(IndexFolderAction& action, const Json::Value& newList,
                             const Json::Value& changedEntries)
{
    action.newFolders = newList;
    action.changedFolders = changedEntries;
    const ListLock lock;
    action.oldFolders = VELKIndexUtils::IndexFolderConfOpen();
    if (!action.newFolders.isNull() && !action.newFolders.isArray()) {
        return 1;
    }
    keepExistingFolders(action.newFolders);
    keepExistingFolders(action.changedFolders);
    action.setUpdatedIndexFolders();
    action.setDeletedIndexFolders();
    store(action.newFolders);
    signalDaemons();
    if (!action.addedFolders.empty() || !action.deletedFolders.empty()) {
        reindex(action.deletedFolders);
        action.ModifyShareStatus();
        reindex(action.addedFolders);
    }
    reindex(action.updatedFolders);
    return 0;
}

}  // namespace baseline
