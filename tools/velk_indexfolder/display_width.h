// SPDX-License-Identifier: MIT
// How many terminal columns a UTF-8 text takes, from a width table of our
// own: the device runs in the C locale, where wcwidth knows no character
// beyond ASCII. East Asian wide and fullwidth characters take 2, combining
// marks and zero-width characters 0, every other character 1.
#ifndef VELK_INDEXFOLDER_DISPLAY_WIDTH_H
#define VELK_INDEXFOLDER_DISPLAY_WIDTH_H

#include <cstddef>
#include <string_view>

namespace indexfolder {

// 0, 1 or 2 for one code point.
int codePointWidth(char32_t code);

// The columns of `text`; a byte that starts no valid sequence counts 1.
std::size_t displayWidth(std::string_view text);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_DISPLAY_WIDTH_H
