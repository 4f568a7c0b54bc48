// SPDX-License-Identifier: MIT
// The one styled writer gives, for every layout it is used with, the very
// bytes that jsoncpp's stream writer gives with the same settings: the
// command's indented and one-line output, the owed queue's lines, and the
// stored file (whose own comparison with toStyledString stands in the
// configuration file's tests). Values with every kind of byte, numbers at
// their limits and with a fraction, short and long arrays, comments, and
// random trees.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json/styled_writer.h"
#include "support/json_test_helpers.h"

namespace {

using VELKIndexUtils::json::StyledLayout;

struct Layout {
    const char* name;
    const StyledLayout& layout;
};

const Layout kLayouts[] = {
    {"stored file", VELKIndexUtils::json::kStoredFileLayout},
    {"document", VELKIndexUtils::json::kDocumentLayout},
    {"compact", VELKIndexUtils::json::kCompactLayout},
    {"queue line", VELKIndexUtils::json::kQueueLineLayout},
};

// jsoncpp's own writer, set up here as the layout says, written out in full
// so that the core's settings are not taken on trust.
std::string jsoncppText(const Json::Value& value, const StyledLayout& layout)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = std::string(layout.indentation);
    builder["commentStyle"] = layout.comments ? "All" : "None";
    builder["emitUTF8"] = layout.rawUtf8;
    return Json::writeString(builder, value);
}

Json::Value parsedWithComments(const std::string& text)
{
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, value, true)) << text;
    return value;
}

std::vector<Json::Value> trickyValues()
{
    std::vector<Json::Value> values;
    for (const char* text : {
             R"([{"path": "/docs", "name": "Tab\tQuote\"Back\\slash"}])",
             R"([[], {}, [1, 2], {"x": []}, [[1]], "s", [{}], [[]]])",
             R"({"reals": [0.5, -1e300, 3.25, 0.1, 1e-7, 123456789.125, -0.0], "r": 2.5})",
             R"({"many": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                21, 22, 23, 24, 25], "fewer": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                16, 17, 18, 19, 20, 21, 22, 23, 24], "wide": ["abcdefghijklmnopqrstuvwxyz",
                "abcdefghijklmn", "abcdefghijklmnopqrst"], "narrow": [
                "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmn", "abcdefghijklmnopqrs"]})",
             R"([-9223372036854775808, 18446744073709551615, 0, -1, true, false, null])",
             // Comments: kept by the stored file's layout (left to jsoncpp
             // there), left out elsewhere, where a commented element still
             // puts its array on lines of their own.
             "// the list\n[{\"path\": \"/docs\" // where\n}, [1, /* one */ 2], [3, 4]]",
         }) {
        values.push_back(parsedWithComments(text));
    }
    values.emplace_back(std::string("nul\0byte\x01\x1f\x7f", 11));
    values.emplace_back("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80");
    // Bytes that are no UTF-8: cut short, a stray continuation byte, an
    // overlong form, an encoded surrogate, a lead byte of five.
    values.emplace_back(
        "\xC3 \x80"
        "A \xC0\x80 \xED\xA0\x80 \xF8\x88\x80\x80\x80 \xE6\x97");
    Json::Value keys(Json::objectValue);
    keys[std::string("k\0ey", 4)] = 1;
    keys["\xC3\xA9"] = "\n";
    keys["\""] = Json::Value(Json::objectValue);
    keys["short"] = parsedWithComments(R"(["\u00e9", "a", 1.5])");
    values.push_back(keys);
    return values;
}

TEST(StyledWriterTest, EveryLayoutIsJsoncppsText)
{
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        for (const Json::Value& value : trickyValues()) {
            EXPECT_EQ(VELKIndexUtils::json::styledText(value, layout.layout),
                      jsoncppText(value, layout.layout))
                << jsoncppText(value, layout.layout);
        }
    }
}

TEST(StyledWriterTest, RandomTreesAreJsoncppsText)
{
    std::mt19937 random(20270104);
    for (int i = 0; i < 3000; ++i) {
        const Json::Value value = testsupport::randomJsonValue(random, 4);
        for (const Layout& layout : kLayouts) {
            ASSERT_EQ(VELKIndexUtils::json::styledText(value, layout.layout),
                      jsoncppText(value, layout.layout))
                << layout.name << " of " << jsoncppText(value, layout.layout);
        }
    }
}

// The own writer leaves a comment of the stored file to jsoncpp, and only
// that: everything else it writes itself.
TEST(StyledWriterTest, OnlyAStoredCommentIsLeftToJsoncpp)
{
    const Json::Value commented = parsedWithComments("[1, // one\n 2.5]");
    EXPECT_FALSE(
        VELKIndexUtils::json::writesStyled(commented, VELKIndexUtils::json::kStoredFileLayout));
    for (const StyledLayout* layout :
         {&VELKIndexUtils::json::kDocumentLayout, &VELKIndexUtils::json::kCompactLayout}) {
        EXPECT_TRUE(VELKIndexUtils::json::writesStyled(commented, *layout));
        std::stringbuf text;
        EXPECT_TRUE(VELKIndexUtils::json::writeStyledValue(commented, text, *layout));
        EXPECT_EQ(text.str(), jsoncppText(commented, *layout));
    }
}

}  // namespace
