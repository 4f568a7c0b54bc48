// SPDX-License-Identifier: MIT
#include "config/conf_file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/fixed_paths.h"
#include "config/json_reader_errors.h"
#include "config/misread_comments.h"
#include "posix/read_all.h"
#include "posix/regular_file.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkSize = sizeof kByteOrderMark - 1;

// A comment begins with "//" or "/*"; text without either holds none, and
// then a reader that keeps comments and one that drops them build the same
// list. Inside a string the pair only costs a second read.
bool mayHoldComment(const std::string& text)
{
    return text.find("//") != std::string::npos || text.find("/*") != std::string::npos;
}

}  // namespace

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
    Json::Value result(Json::arrayValue);
    const char* begin = text.data();
    if (text.compare(0, kByteOrderMarkSize, kByteOrderMark) == 0) {
        begin += kByteOrderMarkSize;
    }
    // Whatever the reader built is the result, also for damaged text:
    // callers test the type themselves. Text nested deeper than the reader
    // allows makes it throw: that counts as damage too. Memory running out
    // does not: the call fails rather than give part of the list.
    try {
        Json::Reader reader;
        reader.parse(begin, text.data() + text.size(), result, true);
    } catch (const Json::Exception&) {
        rethrowUnlessNestingLimit(text);
    }
    if (mayHoldMisreadComment(text)) {
        dropMalformedComments(result);
    }
    return result;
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
        const bool same = seen->list.isArray() && text == seen->text && !mayHoldComment(text);
        Json::Value list = std::move(seen->list);
        std::string().swap(seen->text);
        if (same) {
            return list;
        }
    }
    return storedListOfText(text);
}

}  // namespace VELKIndexUtils
