#include "input_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace indexfolder {

namespace {

InputText failure(InputText::Outcome outcome, int error)
{
    InputText result;
    result.outcome = outcome;
    result.error = std::strerror(error);
    return result;
}

// Reads the descriptor to its end, or until more than `limit` bytes came.
InputText readAll(int fd, std::size_t limit)
{
    InputText result;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure(InputText::Outcome::Unreadable, errno);
        }
        if (got == 0) {
            break;
        }
        result.text.append(chunk, static_cast<std::size_t>(got));
        if (result.text.size() > limit) {
            result.text.resize(limit);
            result.outcome = InputText::Outcome::TooLarge;
            return result;
        }
    }
    result.outcome = InputText::Outcome::Read;
    return result;
}

}  // namespace

InputText readInputText(const std::string& source)
{
    if (source == "-") {
        return readAll(STDIN_FILENO, kMaxInputBytes);
    }
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return failure(InputText::Outcome::Unreadable, errno);
    }
    InputText result = readAll(fd, kMaxInputBytes);
    close(fd);
    return result;
}

InputText readStoredText(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A folder on the way that is no folder: there can be no such file.
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        return failure(missing ? InputText::Outcome::Missing : InputText::Outcome::Unreadable,
                       errno);
    }
    struct stat info;
    InputText result;
    if (fstat(fd, &info) != 0) {
        result = failure(InputText::Outcome::Unreadable, errno);
    } else if (!S_ISREG(info.st_mode)) {
        result.error = "not a regular file";
    } else {
        result = readAll(fd, std::numeric_limits<std::size_t>::max());
    }
    close(fd);
    return result;
}

std::string inputName(const std::string& source)
{
    return source == "-" ? std::string("standard input") : source;
}

}  // namespace indexfolder
