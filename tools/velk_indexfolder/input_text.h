// SPDX-License-Identifier: MIT
// Reading the whole text of an input: a file, or standard input for "-", up
// to kMaxInputBytes. A larger input is refused as soon as the limit is
// passed, so /dev/zero ends in a message, not in all of memory.
#ifndef VELK_INDEXFOLDER_INPUT_TEXT_H
#define VELK_INDEXFOLDER_INPUT_TEXT_H

#include <cstddef>
#include <string>

namespace indexfolder {

// 16 MiB: about 100,000 entries as the library writes them.
inline constexpr std::size_t kMaxInputBytes = 16 * 1024 * 1024;

struct InputText {
    enum class Outcome { Read, Unreadable, TooLarge };
    Outcome outcome = Outcome::Unreadable;
    std::string text;   // Read: the whole text; TooLarge: the first kMaxInputBytes
    std::string error;  // Unreadable: why
};

// `source` is a file name or "-".
InputText readInputText(const std::string& source);

// How messages name an input: the file name, or "standard input".
std::string inputName(const std::string& source);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_INPUT_TEXT_H
