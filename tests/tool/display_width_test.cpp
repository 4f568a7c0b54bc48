// SPDX-License-Identifier: MIT
// Terminal columns from the command's width table (generated from
// libutf8proc), which the table output pads by: the device's C locale knows
// no width beyond ASCII. These run on the device too, where the table is
// compiled for a big-endian target.
#include <gtest/gtest.h>

#include <string>

#include "output/display_width.h"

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
    {"an emoji beyond the old emoji blocks", "\xF0\x9F\x9A\x80", 2},
    {"an emoji of the first plane", "\xE2\x98\x95", 2},
    {"Thai with the vowel signs SARA I and MAI HAN-AKAT",
     "\xE0\xB8\x81\xE0\xB8\xB4\xE0\xB8\x99\xE0\xB8\xA3\xE0\xB8\xB1\xE0\xB8\x81", 4},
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

// Control characters take no column, as libutf8proc says: a cell holding any
// control (C0, DEL or C1) is shown as JSON, whose escapes are ASCII, so none
// reaches a terminal as itself.
// An unassigned code point takes one column, the box a terminal draws for it,
// also in the planes of the CJK ideographs; a private use character one too.
TEST(DisplayWidthTest, ControlsTakeNoColumnAndUnassignedCodePointsOne)
{
    struct CodePointCase {
        const char* title;
        char32_t code;
        int width;
    };
    const CodePointCase cases[] = {
        {"NUL", 0x0000, 0},
        {"tab", 0x0009, 0},
        {"the last C0 control", 0x001F, 0},
        {"space", 0x0020, 1},
        {"tilde", 0x007E, 1},
        {"DEL", 0x007F, 0},
        {"the first C1 control", 0x0080, 0},
        {"the last C1 control", 0x009F, 0},
        {"no-break space", 0x00A0, 1},
        {"unassigned, in Greek", 0x0378, 1},
        {"unassigned, at the end of the second plane", 0x2FFFD, 1},
        {"private use", 0xE000, 1},
        {"the last code point", 0x10FFFF, 1},
        {"beyond the last code point", 0x110000, 1},
    };
    for (const CodePointCase& code : cases) {
        SCOPED_TRACE(code.title);
        EXPECT_EQ(codePointWidth(code.code), code.width);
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
