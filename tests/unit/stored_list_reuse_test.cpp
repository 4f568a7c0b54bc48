// SPDX-License-Identifier: MIT
// A caller that read the stored file before the apply (the command, for its
// health check) hands its read to the library: under the lock the library
// takes that list over instead of parsing the same text again, but only
// while the file still holds that very text and the text holds no comment,
// so the list it works with is always the one its own reader gives.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "apply/apply_plan.h"
#include "config/conf_file_reader.h"
#include "config/whole_stored_list.h"
#include "json/stored_text.h"
#include "fake/recording_platform.h"
#include "support/fake_platform_test.h"
#include "support/reference_classification.h"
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

// The command reads the stored file before the apply; when it holds the very
// text the new list was read from, it hands no list at all, and the plan
// takes the new list, as given, for the stored one. The plan must then be
// the plan of an apply that read the file itself: the same kept, set aside,
// added, updated and deleted entries, in the same order, over lists where
// folders are missing, paths are given twice and elements take no part;
// and so must a plan that takes the caller's side table of the new list's
// paths instead of taking its own.
class StoredIsNewListTest : public StoredListReuseTest {
protected:
    void SetUp() override
    {
        StoredListReuseTest::SetUp();
        fakeplatform::addShare("docs", testsupport::rooted("/vol1/docs"));
        for (const char* folder : {"a", "b", "c"}) {
            testsupport::makeDirs(testsupport::rooted("/vol1/docs/") + folder);
        }
    }

    // Folders a, b and c are there; m and n are not.
    static Json::Value randomList(std::mt19937& random, int length)
    {
        static const std::vector<std::string> kPaths = {"/docs/a", "/docs/b", "/docs/c",
                                                        "/docs/m", "/docs/n", "/docs/a/"};
        Json::Value list(Json::arrayValue);
        for (int i = 0; i < length; ++i) {
            const auto pick = random() % (kPaths.size() + 2);
            if (pick < kPaths.size()) {
                list.append(testsupport::taggedEntry(kPaths[pick], static_cast<int>(random() % 2)));
            } else if (pick == kPaths.size()) {
                list.append(Json::Value(i));
            } else {
                list.append(testsupport::taggedEntry("", i));
            }
        }
        return list;
    }

    struct Planned {
        IndexFolderAction action;
        ApplyPlan plan;
    };

    // With `givenPaths`, the caller hands the side table of the paths of
    // the very list it hands over, as the command does.
    static Planned planned(const Json::Value& newList, const Json::Value& changed,
                           StoredListSeen* seen, bool givenPaths = false)
    {
        Planned result;
        Json::Value input(newList);
        const EntryPaths paths(input);
        result.plan = planApply(result.action, std::move(input), Json::Value(changed), seen,
                                givenPaths ? &paths : nullptr);
        return result;
    }

    static void expectSamePlans(const Planned& one, const Planned& other)
    {
        EXPECT_EQ(one.plan.refusal, other.plan.refusal);
        EXPECT_EQ(one.action.newFolders, other.action.newFolders);
        EXPECT_EQ(one.action.changedFolders, other.action.changedFolders);
        EXPECT_EQ(one.action.addedFolders, other.action.addedFolders);
        EXPECT_EQ(one.action.updatedFolders, other.action.updatedFolders);
        EXPECT_EQ(one.action.deletedFolders, other.action.deletedFolders);
        ASSERT_EQ(one.plan.setAside.size(), other.plan.setAside.size());
        for (size_t i = 0; i < one.plan.setAside.size(); ++i) {
            EXPECT_EQ(one.plan.setAside[i].entry, other.plan.setAside[i].entry);
            EXPECT_EQ(one.plan.setAside[i].keptStored, other.plan.setAside[i].keptStored);
        }
    }
};

TEST_F(StoredIsNewListTest, PlansAsAnApplyThatReadTheFileItself)
{
    std::mt19937 random(20270105);
    int matched = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Json::Value newList = randomList(random, static_cast<int>(random() % 9));
        const Json::Value changed = random() % 2
                                        ? randomList(random, static_cast<int>(random() % 4))
                                        : Json::Value(Json::arrayValue);
        const std::string text = newList.toStyledString();
        testsupport::writeFile(testsupport::confPath(), text);

        StoredListSeen seen{text, Json::Value(), true};
        const Planned taken = planned(newList, changed, &seen, true);
        const Planned read = planned(newList, changed, nullptr);
        const Planned readWithPaths = planned(newList, changed, nullptr, true);

        ASSERT_TRUE(seen.matched);
        ++matched;
        EXPECT_EQ(taken.action.oldFolders, Json::Value(Json::arrayValue));
        EXPECT_EQ(read.action.oldFolders, newList);
        expectSamePlans(taken, read);
        expectSamePlans(readWithPaths, read);
        // And both are the plain scan's classification of the kept lists.
        const testsupport::Classification expected = testsupport::classifyByNestedScan(
            newList, read.action.newFolders, read.action.changedFolders);
        EXPECT_EQ(taken.action.addedFolders, expected.added);
        EXPECT_EQ(taken.action.updatedFolders, expected.updated);
        EXPECT_EQ(taken.action.deletedFolders, expected.deleted);
    }
    EXPECT_EQ(matched, 300);
}

// The file changed after the command read it: the new list no longer stands
// for it, and the plan works with what the file holds now.
TEST_F(StoredIsNewListTest, AFileChangedSinceIsReadAgain)
{
    const Json::Value newList = testsupport::parseJson(R"([{"path": "/docs/a"}])");
    testsupport::writeFile(testsupport::confPath(), R"([{"path": "/docs/b"}])");
    StoredListSeen seen{newList.toStyledString(), Json::Value(), true};
    const Planned taken = planned(newList, Json::Value(Json::arrayValue), &seen);
    EXPECT_FALSE(seen.matched);
    EXPECT_EQ(taken.action.oldFolders, testsupport::parseJson(R"([{"path": "/docs/b"}])"));
    EXPECT_EQ(taken.action.deletedFolders, testsupport::parseJson(R"([{"path": "/docs/b"}])"));
}

}  // namespace
