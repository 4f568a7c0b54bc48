// SPDX-License-Identifier: MIT
#include "input/input_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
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

// "16 MiB", "64 KiB", "1000 bytes".
std::string sizeText(std::size_t bytes)
{
    constexpr std::size_t kKiB = 1024;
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
    while (entries / unit >= 100) {
        unit *= 10;
    }
    const std::string digits = std::to_string((entries + unit / 2) / unit * unit);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return "about " + grouped + (grouped == "1" ? " entry" : " entries");
}

bool isJsonWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether a JSON text can begin with `c`, its first byte after whitespace.
bool canBeginJson(char c)
{
    return std::strchr("{[\"-0123456789tfn", c) != nullptr && c != '\0';
}

// Why a text whose first byte after whitespace is the one at `at` is no
// JSON, told as the strict reader tells it of the whole text where it has
// words of its own. `text` holds at least the three bytes of a byte order
// mark from `at`, or all there is.
std::string whyNoJson(std::string_view text, std::size_t at)
{
    const char c = text[at];
    if (at == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        return "a byte order mark starts the text (JSON text has none)";
    }
    switch (c) {
        case '\0': return "a NUL byte (JSON text has none outside strings)";
        case '/': return "a comment (JSON has none)";
        case '\'': return "a string in single quotes (JSON strings take \")";
        default: break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", byte);
        return std::string("the byte ") + code + " cannot begin a JSON value";
    }
    return std::string("'") + c + "' cannot begin a JSON value";
}

InputText noJson(InputText& result, std::size_t at, std::size_t limit)
{
    result.outcome = InputText::Outcome::NoJson;
    result.at = at;
    result.error = whyNoJson(result.text, at);
    result.text.resize(std::min(result.text.size(), limit));
    return std::move(result);
}

// Reads the descriptor to its end, until more than `limit` bytes came, or
// until the first byte after whitespace shows that the text is no JSON.
InputText readAll(int fd, std::size_t limit)
{
    InputText result;
    char chunk[65536];
    std::size_t looked = 0;  // the bytes before it are all whitespace
    bool begun = false;      // a byte that may begin JSON came: the reader tells the rest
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
        const std::string& text = result.text;
        while (!begun && looked < text.size() && isJsonWhitespace(text[looked])) {
            ++looked;
        }
        if (!begun && looked < text.size()) {
            begun = canBeginJson(text[looked]);
            // A byte order mark is told once its three bytes are in.
            const bool markMayFollow = looked == 0 && text[0] == '\xEF' && text.size() < 3;
            if (!begun && !markMayFollow) {
                return noJson(result, looked, limit);
            }
        }
        if (text.size() > limit) {
            result.text.resize(limit);
            result.outcome = InputText::Outcome::TooLarge;
            return result;
        }
    }
    if (!begun && looked < result.text.size()) {
        return noJson(result, looked, limit);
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
    // A regular file tells its size: one over the limit is refused unread.
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<unsigned long long>(info.st_size) > limit) {
        close(fd);
        InputText result;
        result.outcome = InputText::Outcome::TooLargeFile;
        result.error =
            "a file of " + std::to_string(info.st_size) + " bytes, " + tooLargeText(limit);
        return result;
    }
    InputText result = readAll(fd, limit);
    close(fd);
    return result;
}

bool readInputLimit(std::string_view argument, std::size_t& limit)
{
    std::size_t value = 0;
    const char* const end = argument.data() + argument.size();
    const auto [stop, error] = std::from_chars(argument.data(), end, value);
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
