// SPDX-License-Identifier: MIT
// Reading the whole text of an input: a file, or standard input for "-", up
// to kMaxInputBytes. An input is refused as soon as the refusal is certain:
// a regular file by its size before it is read, any other input as soon as
// the limit is passed, and any input at its first byte after whitespace when
// that cannot begin JSON, so /dev/zero ends in a message, not in all of
// memory.
#ifndef VELK_INDEXFOLDER_INPUT_TEXT_H
#define VELK_INDEXFOLDER_INPUT_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace indexfolder {

// 16 MiB: about 100,000 entries as the library writes them. The option
// --max-input-bytes sets another limit.
inline constexpr std::size_t kMaxInputBytes = 16 * 1024 * 1024;

// What an entry takes as the library writes it, about: how many entries a
// limit allows.
inline constexpr std::size_t kBytesPerStoredEntry = 168;

struct InputText {
    enum class Outcome {
        Read,
        Unreadable,
        TooLarge,      // more than `limit` bytes came
        TooLargeFile,  // a regular file larger than `limit`, by its size: nothing was read
        NoJson,        // the first byte after whitespace cannot begin JSON: reading stopped
    };
    Outcome outcome = Outcome::Unreadable;
    // Read: the whole text; TooLarge: the first `limit` bytes; NoJson: the
    // text up to a little past that byte.
    std::string text;
    std::string error;   // Unreadable: why; TooLargeFile, NoJson: what is wrong
    std::size_t at = 0;  // NoJson: the offset of that byte
};

// `source` is a file name or "-"; `limit` the most it may hold.
InputText readInputText(const std::string& source, std::size_t limit);

// The limit that the argument of --max-input-bytes gives: a positive number
// of bytes in decimal digits. False for anything else, `limit` untouched.
bool readInputLimit(std::string_view argument, std::size_t& limit);

// "larger than 16 MiB, the most an input may hold (about 100,000 entries as
// the library writes them); --max-input-bytes=BYTES allows more".
std::string tooLargeText(std::size_t limit);

// How messages name an input: the file name, or "standard input".
std::string inputName(const std::string& source);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_INPUT_TEXT_H
