// SPDX-License-Identifier: MIT
// The command's generated width table against libutf8proc itself, for every
// code point: what the generator merged into ranges and the search finds in
// them must be what libutf8proc answers one code point at a time. Runs on
// the build host only, where libutf8proc is (the device has none).
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdio>
#include <string>

#include "output/display_width.h"
#include "display_width_table.h"

namespace indexfolder {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

std::string codePointName(char32_t code)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    return name;
}

TEST(WidthTableTest, EveryCodePointIsAsWideAsLibutf8procSays)
{
    std::size_t differing = 0;
    std::string firstDiffering;
    for (char32_t code = 0; code <= kLastCodePoint; ++code) {
        const int expected = utf8proc_charwidth(static_cast<utf8proc_int32_t>(code));
        const int width = codePointWidth(code);
        if (width != expected) {
            if (differing++ < 10) {
                firstDiffering += " " + codePointName(code) + ": " + std::to_string(width) +
                                  " for " + std::to_string(expected);
            }
        }
    }
    EXPECT_EQ(differing, 0u) << "the first that differ:" << firstDiffering;
}

// A table generated from another libutf8proc than the one compared with
// proves nothing about either.
TEST(WidthTableTest, WasGeneratedFromTheLibutf8procItIsComparedWith)
{
    EXPECT_STREQ(widthtable::kUtf8procVersion, utf8proc_version());
    EXPECT_STREQ(widthtable::kUnicodeVersion, utf8proc_unicode_version());
}

}  // namespace
}  // namespace indexfolder
