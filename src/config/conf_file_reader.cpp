// SPDX-License-Identifier: MIT
#include "config/conf_file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/fixed_paths.h"
#include "config/json_reader_errors.h"
#include "config/misread_comments.h"

namespace VELKIndexUtils {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkSize = sizeof kByteOrderMark - 1;

// Reads straight into the string, which grows as the text does: no buffer
// of its own on the stack, and no copy.
bool appendAll(int fd, std::string& text, size_t expectedSize)
{
    constexpr size_t kLeastRoom = 16 * 1024;
    size_t used = text.size();
    text.resize(used + (expectedSize > 0 ? expectedSize + 1 : kLeastRoom));
    for (;;) {
        if (used == text.size()) {
            text.resize(text.size() * 2);
        }
        const ssize_t count = read(fd, &text[used], text.size() - used);
        if (count > 0) {
            used += static_cast<size_t>(count);
        } else if (count == 0) {
            text.resize(used);
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

int readRegularFile(const char* path, std::string& text)
{
    const int fd = open(path, kReadOpenFlags);
    if (fd < 0) {
        return errno;
    }
    struct stat info;
    int error = 0;
    if (fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else {
        text.clear();
        if (!appendAll(fd, text, info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0)) {
            error = errno;
        }
    }
    close(fd);
    return error;
}

Json::Value readStoredList(int* error)
{
    Json::Value result(Json::arrayValue);
    std::string text;
    const int readError = readRegularFile(paths::kConfFile, text);
    if (error != nullptr) {
        // No file (or no directory) is the empty list; any other failure
        // says nothing about what is stored.
        *error = readError == ENOENT ? 0 : readError;
    }
    if (readError != 0) {
        return result;
    }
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

}  // namespace VELKIndexUtils
