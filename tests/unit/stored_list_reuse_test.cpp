// SPDX-License-Identifier: MIT
// A caller that read the stored file before the apply (the command, for its
// health check) hands its read to the library: under the lock the library
// takes that list over instead of parsing the same text again, but only
// while the file still holds that very text and the text holds no comment,
// so the list it works with is always the one its own reader gives.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "apply/apply_plan.h"
#include "config/conf_file_reader.h"
#include "config/whole_stored_list.h"
#include "json/stored_text.h"
#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;

namespace {

const char kPlainText[] = "[\n\t{\n\t\t\"path\" : \"/docs/a\"\n\t}\n]\n";

class StoredListReuseTest : public testsupport::FakePlatformTest {
protected:
    // The stored list planApply worked with, for an empty new list.
    Json::Value storedListPlannedWith(StoredListSeen& seen)
    {
        IndexFolderAction action;
        planApply(action, Json::Value(Json::arrayValue), Json::Value(Json::arrayValue), &seen);
        return action.oldFolders;
    }

    // What the caller read, with a list that its text does not give: only a
    // list taken over can come back as this one.
    static StoredListSeen seenWithMarkedList(const std::string& text)
    {
        return {text, testsupport::parseJson(R"([{"path": "/docs/taken-over"}])")};
    }
};

TEST_F(StoredListReuseTest, TheSameTextIsNotParsedAgain)
{
    testsupport::writeFile(testsupport::confPath(), kPlainText);
    StoredListSeen seen = seenWithMarkedList(kPlainText);
    EXPECT_EQ(storedListPlannedWith(seen)[0]["path"], "/docs/taken-over");
}

TEST_F(StoredListReuseTest, AFileChangedSinceTheCallerReadItIsReadAgain)
{
    testsupport::writeFile(testsupport::confPath(), "[{\"path\": \"/docs/b\"}]");
    StoredListSeen seen = seenWithMarkedList(kPlainText);
    EXPECT_EQ(storedListPlannedWith(seen), testsupport::parseJson(R"([{"path": "/docs/b"}])"));
}

// The caller's reader drops comments, which the library's keeps (and writes
// back with an entry it keeps).
TEST_F(StoredListReuseTest, ATextThatMayHoldACommentIsReadAgain)
{
    for (const std::string& text : std::vector<std::string>{
             "[ /* one */ {\"path\": \"/docs/a\"} ]", "// the list\n[{\"path\": \"/docs/a\"}]",
             "[{\"path\": \"//docs/a\"}]"}) {
        SCOPED_TRACE(text);
        testsupport::writeFile(testsupport::confPath(), text);
        StoredListSeen seen = seenWithMarkedList(text);
        const Json::Value planned = storedListPlannedWith(seen);
        EXPECT_EQ(planned.toStyledString(), storedListOfText(text).toStyledString());
    }
}

// As the command hands it over: the list that readsWhole gives. Taken over
// or read again, it is the library's own reading of the text, comments and
// all.
TEST_F(StoredListReuseTest, WhatIsTakenOverIsWhatTheLibraryWouldRead)
{
    for (const std::string& text :
         {std::string(kPlainText), std::string("\xEF\xBB\xBF[{\"path\": \"/docs/a\", \"n\": 1}]"),
          std::string("[{\"path\": \"/docs/a\"}] // after\n"), std::string("[]")}) {
        SCOPED_TRACE(text);
        testsupport::writeFile(testsupport::confPath(), text);
        StoredListSeen seen{text, Json::Value()};
        // The verdict readsWhole gives, asked of the JSON core the command asks.
        ASSERT_FALSE(json::storedTextProblem(text, &seen.list).has_value());
        const Json::Value planned = storedListPlannedWith(seen);
        EXPECT_EQ(planned.toStyledString(), storedListOfText(text).toStyledString());
    }
}

}  // namespace
