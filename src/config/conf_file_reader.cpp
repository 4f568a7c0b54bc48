// SPDX-License-Identifier: MIT
#include "config/conf_file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/fixed_paths.h"
#include "json/lexical_pass.h"
#include "json/stored_text.h"
#include "posix/read_all.h"
#include "posix/regular_file.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

int readRegularFile(const char* path, std::string& text)
{
    int fd = -1;
    struct stat info;
    if (const int error = posix::openRegularFile(path, kReadOpenFlags, 0, fd, &info)) {
        return error;
    }
    text.clear();
    const int error =
        posix::appendAll(fd, text, info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0);
    posix::sys.close(fd);
    return error;
}

Json::Value storedListOfText(const std::string& text)
{
    return json::storedValueOfText(text);
}

Json::Value readStoredList(int* error, StoredListSeen* seen)
{
    std::string text;
    const int readError = readRegularFile(paths::kConfFile, text);
    if (error != nullptr) {
        // No file (or no directory) is the empty list; any other failure
        // says nothing about what is stored.
        *error = readError == ENOENT ? 0 : readError;
    }
    if (readError != 0) {
        return Json::Value(Json::arrayValue);
    }
    if (seen != nullptr) {
        // The caller's read is used up either way, and freed before a
        // second list is built.
        const bool same = (seen->isNewList || seen->list.isArray()) && text == seen->text &&
                          !json::mayHoldComment(text);
        Json::Value list = std::move(seen->list);
        std::string().swap(seen->text);
        if (same && seen->isNewList) {
            seen->matched = true;
            return Json::Value(Json::arrayValue);
        }
        if (same) {
            return list;
        }
    }
    return storedListOfText(text);
}

}  // namespace VELKIndexUtils
