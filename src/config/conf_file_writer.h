// Crash-safe replacement of the configuration file.
#ifndef VELK_CONF_FILE_WRITER_H
#define VELK_CONF_FILE_WRITER_H

#include <fcntl.h>

#include <json/json.h>

namespace VELKIndexUtils {

// Flags of the open that creates the temporary file; a failed open logs them.
inline constexpr int kTempOpenFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

// Writes `folders` as styled JSON to a temporary file beside the
// configuration file, syncs it and renames it over the configuration file.
// On failure logs the open or write message, removes the temporary file,
// leaves the old configuration file as it was and returns -1; else 0.
// The caller holds the ConfLock. Sends no signal.
int writeConfFile(const Json::Value& folders);

}  // namespace VELKIndexUtils

#endif  // VELK_CONF_FILE_WRITER_H
