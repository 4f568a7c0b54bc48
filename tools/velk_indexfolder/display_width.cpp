// SPDX-License-Identifier: MIT
#include "display_width.h"

#include <algorithm>
#include <iterator>

namespace indexfolder {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Combining marks and zero-width characters met in names: the combining
// diacritical marks and their extensions, the marks of Hebrew and Arabic,
// the zero-width space and joiners, variation selectors, the kana sound
// marks and the combining half marks. Sorted, for a binary search.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

// East Asian wide and fullwidth characters: Hangul Jamo, the CJK radicals,
// symbols and punctuation, kana, Bopomofo, the CJK ideographs and their
// extensions, Yi, Hangul syllables, the CJK compatibility forms, the
// fullwidth forms and the wide emoji blocks. Sorted, for a binary search.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool inTable(const Range (&table)[N], char32_t code)
{
    const auto after =
        std::upper_bound(std::begin(table), std::end(table), code,
                         [](char32_t c, const Range& range) { return c < range.first; });
    return after != std::begin(table) && code <= (after - 1)->last;
}

// The length of the UTF-8 sequence a lead byte starts, 0 for none.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

}  // namespace

int codePointWidth(char32_t code)
{
    if (inTable(kZeroWidth, code)) {
        return 0;
    }
    return inTable(kWide, code) ? 2 : 1;
}

std::size_t displayWidth(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || at + length > text.size()) {
            ++width;
            ++at;
            continue;
        }
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t next = 1; next < length; ++next) {
            code = (code << 6) | (static_cast<unsigned char>(text[at + next]) & 0x3F);
        }
        width += static_cast<std::size_t>(codePointWidth(code));
        at += length;
    }
    return width;
}

}  // namespace indexfolder
