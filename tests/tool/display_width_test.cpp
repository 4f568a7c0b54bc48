// SPDX-License-Identifier: MIT
// Terminal columns from the command's own width table, which the table
// output pads by: the device's C locale knows no width beyond ASCII.
#include <gtest/gtest.h>

#include <string>

#include "display_width.h"

namespace indexfolder {
namespace {

// Checks displayWidth on whole strings from a table and codePointWidth on single code points. The
// table covers kinds of text, broken bytes included; the second test pins where the width changes
// between zero, one and two.
struct WidthCase {
    const char* title;
    std::string text;
    std::size_t width;
};

// Widths are columns, not bytes: the second row is 9 for the ASCII part plus 1 for the two-byte
// letter. In the last row both bytes of the broken sequence take a column, 1 + 2 = 3. Literals are
// split before b because the hex escape would take it as another digit.
const std::vector<WidthCase> kWidthCases = {
    {"ASCII", "/docs/reports", 13},
    {"Latin letters of two bytes", "/docs/caf\xC3\xA9", 10},
    {"a combining acute accent", "cafe\xCC\x81", 4},
    {"Chinese", "\xE6\x8A\xA5\xE5\x91\x8A", 4},
    {"Japanese kana with a sound mark", "\xE3\x81\x8B\xE3\x82\x99", 2},
    {"Hangul syllables", "\xED\x95\x9C\xEA\xB5\xAD", 4},
    {"fullwidth letters", "\xEF\xBC\xA1\xEF\xBC\xA2", 4},
    {"halfwidth katakana", "\xEF\xBD\xB1", 1},
    {"an ideograph beyond the first plane", "\xF0\xA0\x80\x8B", 2},
    {"an emoji", "\xF0\x9F\x98\x80", 2},
    {"a zero-width joiner",
     "a\xE2\x80\x8D"
     "b",
     2},
    {"a byte that starts no character",
     "a\xFF"
     "b",
     3},
    {"a sequence cut short", "a\xE6\x97", 3},
};

TEST(DisplayWidthTest, CountsTheColumnsATerminalShows)
{
    for (const WidthCase& width : kWidthCases) {
        SCOPED_TRACE(width.title);
        EXPECT_EQ(displayWidth(width.text), width.width);
    }
}

TEST(DisplayWidthTest, TheEdgesOfTheRangesAreWhereTheyBelong)
{
    // Values on both sides of an edge catch a range that is off by one.
    EXPECT_EQ(codePointWidth(0x02FF), 1);
    EXPECT_EQ(codePointWidth(0x0300), 0);
    EXPECT_EQ(codePointWidth(0x036F), 0);
    EXPECT_EQ(codePointWidth(0x0370), 1);
    EXPECT_EQ(codePointWidth(0x10FF), 1);
    EXPECT_EQ(codePointWidth(0x1100), 2);
    EXPECT_EQ(codePointWidth(0x4DFF), 1);  // Yijing hexagrams, between the CJK blocks
    EXPECT_EQ(codePointWidth(0x9FFF), 2);
    EXPECT_EQ(codePointWidth(0xD7A3), 2);
    EXPECT_EQ(codePointWidth(0xD7A4), 1);
    EXPECT_EQ(codePointWidth(0xFF60), 2);
    EXPECT_EQ(codePointWidth(0xFF61), 1);
}

}  // namespace
}  // namespace indexfolder
