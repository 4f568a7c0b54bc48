// SPDX-License-Identifier: MIT
// How many terminal columns a UTF-8 text takes. The device runs in the C
// locale, where wcwidth knows no character beyond ASCII, so the widths come
// from a table generated from libutf8proc when the command is built: East
// Asian wide and fullwidth characters and emoji take 2; combining marks
// (Thai vowel signs among them), zero-width and other format characters and
// control characters take 0; every other code point takes 1, unassigned
// ones included (a terminal draws one box for them).
#ifndef VELK_INDEXFOLDER_DISPLAY_WIDTH_H
#define VELK_INDEXFOLDER_DISPLAY_WIDTH_H

#include <cstddef>
#include <string_view>

namespace indexfolder {

// 0, 1 or 2 for one code point, as libutf8proc's utf8proc_charwidth gives
// it; 1 above U+10FFFF.
int codePointWidth(char32_t code);

// The columns of `text`; a byte that starts no valid sequence counts 1.
std::size_t displayWidth(std::string_view text);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_DISPLAY_WIDTH_H
