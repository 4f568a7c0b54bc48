#include "config/conf_file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/fixed_paths.h"
#include "config/misread_comments.h"

namespace VELKIndexUtils {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkSize = sizeof kByteOrderMark - 1;

bool appendAll(int fd, std::string& text)
{
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count > 0) {
            text.append(chunk, static_cast<size_t>(count));
        } else if (count == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

bool readRegularFile(const char* path, std::string& text)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        text.clear();
        if (info.st_size > 0) {
            text.reserve(static_cast<size_t>(info.st_size));
        }
        ok = appendAll(fd, text);
    }
    close(fd);
    return ok;
}

Json::Value readStoredList()
{
    Json::Value result(Json::arrayValue);
    std::string text;
    if (!readRegularFile(paths::kConfFile, text)) {
        return result;
    }
    const char* begin = text.data();
    if (text.compare(0, kByteOrderMarkSize, kByteOrderMark) == 0) {
        begin += kByteOrderMarkSize;
    }
    // Whatever the reader built is the result, also for damaged text:
    // callers test the type themselves. Text nested deeper than the reader
    // allows makes it throw: that counts as damage too.
    try {
        Json::Reader reader;
        reader.parse(begin, text.data() + text.size(), result, true);
    } catch (const Json::Exception&) {
    }
    if (mayHoldMisreadComment(text)) {
        dropMalformedComments(result);
    }
    return result;
}

}  // namespace VELKIndexUtils
