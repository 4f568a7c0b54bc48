// SPDX-License-Identifier: MIT
#include "display_width.h"

#include <algorithm>
#include <iterator>

#include "display_width_table.h"

namespace indexfolder {

namespace {

using widthtable::kRanges;
using widthtable::WidthRange;

// The binary search below needs ranges sorted by their first code point and
// apart from each other; the generated table is checked for it here, by the
// compiler of every build.
constexpr bool sortedAndApart()
{
    for (std::size_t at = 0; at < std::size(kRanges); ++at) {
        if (kRanges[at].last < kRanges[at].first ||
            (at > 0 && kRanges[at].first <= kRanges[at - 1].last)) {
            return false;
        }
    }
    return true;
}
static_assert(sortedAndApart(), "the display width table is not sorted");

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
    // Most names are ASCII: printable ASCII takes one column without a search.
    if (code >= 0x20 && code < 0x7F) {
        return 1;
    }
    const auto after =
        std::upper_bound(std::begin(kRanges), std::end(kRanges), code,
                         [](char32_t c, const WidthRange& range) { return c < range.first; });
    if (after == std::begin(kRanges) || code > (after - 1)->last) {
        return 1;
    }
    return (after - 1)->width;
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
