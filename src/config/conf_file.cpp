// SPDX-License-Identifier: MIT
// The two exported operations on the configuration file.
#include <cerrno>
#include <cstring>
#include <exception>

#include <velk/indexutils.h>

#include "config/conf_file_reader.h"
#include "config/conf_file_writer.h"
#include "config/file_lock.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

Json::Value IndexFolderConfOpen()
{
    return readStoredList();
}

int IndexFolderConfSave(const Json::Value& folders)
{
    // Only the configuration lock: a save waits for another store, never
    // for an apply's indexer runs.
    try {
        FileLock lock(paths::kConfLockFile);
        if (!lock.held()) {
            lock.logFailure();
            return -1;
        }
        return storeListLocked(folders);
    } catch (const std::exception&) {
        // Memory ran out outside the write itself; the old file stays.
        VELK_LOG(kConfWriteFailed, paths::kConfFile, strerror(ENOMEM));
        return -1;
    }
}

}  // namespace VELKIndexUtils
