// SPDX-License-Identifier: MIT
#include "input_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::string inputName(const std::string& source)
{
    return source == "-" ? std::string("standard input") : source;
}

}  // namespace indexfolder
