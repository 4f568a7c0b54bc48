// SPDX-License-Identifier: MIT
#include "input_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace indexfolder {

namespace {

// The error number comes in as an argument, so it is captured before the work here can change
// errno.
InputText failure(InputText::Outcome outcome, int error)
{
    InputText result;
    result.outcome = outcome;
    result.error = std::strerror(error);
    return result;
}

// "16 MiB", "64 KiB", "1000 bytes".
std::string sizeText(std::size_t bytes)
{
    constexpr std::size_t kKiB = 1024;
    // The larger unit is tried first, as whole MiB are whole KiB too; 1536 KiB stays in KiB.
    if (bytes % (kKiB * kKiB) == 0) {
        return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
    }
    if (bytes % kKiB == 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// "about 100,000 entries": two significant digits, thousands set apart.
std::string entriesText(std::size_t entries)
{
    if (entries == 0) {
        return "not one entry";
    }
    std::size_t unit = 1;
    // Finds the power of ten that leaves two leading digits: 99864 stops at unit 1000, where the
    // quotient is 99.
    while (entries / unit >= 100) {
        unit *= 10;
    }
    // Half a unit is added to round to the nearest, which may carry: 99864 becomes 100364 / 1000 *
    // 1000 = 100000.
    const std::string digits = std::to_string((entries + unit / 2) / unit * unit);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits still to come are a multiple of three, never in front of
        // the first.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return "about " + grouped + (grouped == "1" ? " entry" : " entries");
}

// Reads the descriptor to its end, or until more than `limit` bytes came.
InputText readAll(int fd, std::size_t limit)
{
    InputText result;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any byte came; nothing is lost by trying again.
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
        // Checked after each chunk, so at most one chunk beyond the limit is held. An input of
        // exactly limit bytes still passes.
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

InputText readInputText(const std::string& source, std::size_t limit)
{
    if (source == "-") {
        return readAll(STDIN_FILENO, limit);
    }
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return failure(InputText::Outcome::Unreadable, errno);
    }
    InputText result = readAll(fd, limit);
    // Only a descriptor opened here is closed; standard input stays open.
    close(fd);
    return result;
}

bool readInputLimit(std::string_view argument, std::size_t& limit)
{
    std::size_t value = 0;
    const char* const end = argument.data() + argument.size();
    const auto [stop, error] = std::from_chars(argument.data(), end, value);
    // The stop test refuses trailing text such as 16M, and error covers a number too large for
    // size_t.
    if (argument.empty() || argument.front() == '-' || error != std::errc() || stop != end ||
        value == 0) {
        return false;
    }
    limit = value;
    return true;
}

std::string tooLargeText(std::size_t limit)
{
    return "larger than " + sizeText(limit) + ", the most an input may hold (" +
           entriesText(limit / kBytesPerStoredEntry) +
           " as the library writes them); --max-input-bytes=BYTES allows more";
}

std::string inputName(const std::string& source)
{
    return source == "-" ? std::string("standard input") : source;
}

}  // namespace indexfolder
