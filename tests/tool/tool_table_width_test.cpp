// SPDX-License-Identifier: MIT
// The table of `stored` lines up names whatever their script: each cell is
// padded by the columns a terminal gives it, from the width table generated
// from libutf8proc (the command runs in the C locale, as on the device).
#include <gtest/gtest.h>

#include <string>

#include "tool_device.h"

namespace tooltest {
namespace {

class ToolTableWidthTest : public ToolDeviceTest {};

// Two columns each.
const std::string kRocket = "\xF0\x9F\x9A\x80";         // U+1F680, an emoji
const std::string kPhoto = "\xE5\x86\x99\xE7\x9C\x9F";  // "photo" in Japanese kanji
const std::string kHotDrink = "\xE2\x98\x95";           // U+2615, an emoji of the first plane
// Thai "music": four letters and the vowel sign SARA II above the last, which
// takes no column.
const std::string kThaiMusic = "\xE0\xB8\x94\xE0\xB8\x99\xE0\xB8\x95\xE0\xB8\xA3\xE0\xB8\xB5";
// "resume" with a combining acute accent after each e: six columns.
const std::string kResume = "re\xCC\x81sume\xCC\x81";
// U+0378, not assigned: one column, the box a terminal draws for it.
const std::string kUnassigned = "\xCD\xB8";

TEST_F(ToolTableWidthTest, StoredLinesUpEmojiThaiCombiningMarksAndKanji)
{
    storeList(list({entry("/photo/" + kRocket + "launch", true, false, false),
                    entry("/music/" + kThaiMusic, false, true, false),
                    entry("/docs/" + kResume, true, false, true),
                    entry("/video/" + kPhoto, false, false, true),
                    entry("/docs/tea" + kHotDrink + kUnassigned, false, true, false)}));
    const ToolResult result = runUnchanged({"stored"});
    ASSERT_EQ(result.exitStatus, 0) << describe({"stored"}, result);
    // The widest path takes 15 columns (7 + 2 + 6), the widest name 8.
    const std::string lines[] = {
        "PATH             NAME      MEDIA        DEFAULT",
        "/photo/" + kRocket + "launch  " + kRocket + "launch  photo        no",
        "/music/" + kThaiMusic + "      " + kThaiMusic + "      music        no",
        "/docs/" + kResume + "     " + kResume + "    photo,video  no",
        "/video/" + kPhoto + "      " + kPhoto + "      video        no",
        "/docs/tea" + kHotDrink + kUnassigned + "     tea" + kHotDrink + kUnassigned +
            "    music        no",
    };
    std::string table;
    for (const std::string& line : lines) {
        table += line + "\n";
    }
    EXPECT_EQ(result.out, table);
}

}  // namespace
}  // namespace tooltest
