// SPDX-License-Identifier: MIT
// The one rule for a stored list that reads whole: the share bits follow
// only such a list, and the command calls only such a file healthy. Such a
// list is exactly the one the library's own reader gives.
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "config/conf_file_reader.h"
#include "config/whole_stored_list.h"
#include "json/stored_text.h"

namespace {

struct StoredText {
    const char* name;
    std::string text;
    bool whole;
};

void PrintTo(const StoredText& text, std::ostream* out)
{
    *out << text.name;
}

const StoredText kTexts[] = {
    {"List", R"([{"path": "/docs/a"}, {"path": "/docs/b"}])", true},
    {"EmptyList", "[]\n", true},
    {"Comments", "// kept by the library\n[ /* one */ {\"path\": \"/docs/a\"} ]\n", true},
    {"ByteOrderMark", "\xEF\xBB\xBF[{\"path\": \"/docs/a\"}]", true},
    {"CutShortInAnEntry", R"([{"path": "/docs/a"}, {"pa)", false},
    {"CutShortAfterAnEntry", R"([{"path": "/docs/a"},)", false},
    {"CutShortInAComment", "[{\"path\": \"/docs/a\"}] /* a comm", false},
    // The library's reader takes a trailing comma for damage.
    {"TrailingCommaInAnEntry", R"([{"path": "/docs/a",}])", false},
    {"TrailingCommaAfterTheLastEntry", R"([{"path": "/docs/a"},])", false},
    {"JunkAfterTheList", "[{\"path\": \"/docs/a\"}]\nxyz", false},
    {"NulByte", std::string("[{\"path\": \"/docs/a\"}]\0[]", 24), false},
    {"AnObject", R"({"path": "/docs/a"})", false},
    {"AnElementThatIsNoEntry", R"([{"path": "/docs/a"}, 7])", false},
    {"Empty", "", false},
    {"OnlyWhiteSpace", " \n\t", false},
    {"NestedTooDeep", std::string(5000, '[') + std::string(5000, ']'), false},
};

class WholeStoredListTest : public ::testing::TestWithParam<StoredText> {};

TEST_P(WholeStoredListTest, ReadsWholeOnlyAsOneListOfEntries)
{
    Json::Value list;
    // readsWhole is this verdict; the command asks the same function.
    EXPECT_EQ(!VELKIndexUtils::json::storedTextProblem(GetParam().text, &list).has_value(),
              GetParam().whole);
    if (GetParam().whole) {
        EXPECT_TRUE(list.isArray());
        // A list that reads whole is the list the library reads from it.
        EXPECT_EQ(list, VELKIndexUtils::storedListOfText(GetParam().text));
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, WholeStoredListTest, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
