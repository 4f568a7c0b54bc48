// SPDX-License-Identifier: MIT
// Sorting the entries of an apply into added, updated and deleted by their
// "path", compared byte for byte; elements that are not entries with a
// non-empty string "path" take no part.
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/reference_classification.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::parseJson;
using testsupport::taggedEntry;

namespace {

// Feeds stored, new and changed folder lists to IndexFolderAction and checks how its two calls
// sort them. A changed entry counts as updated when its path is among the stored ones and as added
// otherwise, while a stored entry counts as deleted when its path is missing from the new list.
// Each test fills the input members first, then runs setUpdatedIndexFolders() and
// setDeletedIndexFolders(), then looks at what they left behind. Hand-written cases come from a
// table, single tests cover NUL bytes, repeated runs and outside calls, and random lists are
// checked against a reference classification.
struct ClassifyCase {
    const char* name;
    const char* stored;  // JSON texts
    // Matters for deletions only: a stored path found here is not deleted, but a changed entry is
    // sorted without regard to this list.
    const char* newList;
    // Added and updated entries are taken from here with their members and their order, so an
    // updated entry shows the new flags and not the stored ones.
    const char* changed;
    const char* added;
    const char* updated;
    const char* deleted;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const ClassifyCase& c, std::ostream* out)
{
    *out << c.name;
}

// The three results need not be disjoint: with "/d/a" stored, an empty new list and "/d/a" among
// the changed entries, that path is both updated and deleted. The last case also pins down that a
// number is not converted to text. The stored "5" is a string and the new list has only the number
// 5 as a path, so "5" must come out as deleted; a conversion would make the two match and keep it.
const ClassifyCase kClassifyCases[] = {
    {"EmptyStoredListMakesEveryChangedEntryAdded", "[]", R"([{"path":"/d/a"},{"path":"/d/b"}])",
     R"([{"path":"/d/a"},{"path":"/d/b"}])", R"([{"path":"/d/a"},{"path":"/d/b"}])", "[]", "[]"},
    {"EmptyNewListMakesEveryStoredEntryDeleted", R"([{"path":"/d/a"},{"path":"/d/b"}])", "[]", "[]",
     "[]", "[]", R"([{"path":"/d/a"},{"path":"/d/b"}])"},
    {"NullListsCountAsEmpty", "null", "null", "null", "[]", "[]", "[]"},
    {"ChangedFlagsWithTheSamePathAreUpdatedWithTheirNewMembers",
     R"([{"path":"/d/a","music":false,"name":"old"}])", R"([{"path":"/d/a","music":true}])",
     R"([{"path":"/d/a","music":true}])", "[]", R"([{"path":"/d/a","music":true}])", "[]"},
    {"DeletedEntriesKeepTheirStoredMembers", R"([{"path":"/d/a","name":"old","video":true}])",
     R"([{"path":"/d/b"}])", "[]", "[]", "[]", R"([{"path":"/d/a","name":"old","video":true}])"},
    {"TrailingSlashMakesADifferentPath", R"([{"path":"/photo"}])", R"([{"path":"/photo/"}])",
     R"([{"path":"/photo/"}])", R"([{"path":"/photo/"}])", "[]", R"([{"path":"/photo"}])"},
    {"StoredPathStillInTheNewListIsNotDeleted", R"([{"path":"/photo"}])",
     R"([{"path":"/photo/"},{"path":"/photo"}])", R"([{"path":"/photo/"}])",
     R"([{"path":"/photo/"}])", "[]", "[]"},
    {"LetterCaseMatters", R"([{"path":"/d/A"}])", R"([{"path":"/d/a"}])", R"([{"path":"/d/a"}])",
     R"([{"path":"/d/a"}])", "[]", R"([{"path":"/d/A"}])"},
    {"ChangedEntriesOutsideTheNewListAreClassifiedAllTheSame", R"([{"path":"/d/a"}])", "[]",
     R"([{"path":"/d/b"},{"path":"/d/a"}])", R"([{"path":"/d/b"}])", R"([{"path":"/d/a"}])",
     R"([{"path":"/d/a"}])"},
    {"BothListsKeepTheOrderOfTheChangedEntries", R"([{"path":"/d/b"},{"path":"/d/d"}])",
     R"([{"path":"/d/b"},{"path":"/d/d"}])",
     R"([{"path":"/d/d"},{"path":"/d/c"},{"path":"/d/b"},{"path":"/d/a"}])",
     R"([{"path":"/d/c"},{"path":"/d/a"}])", R"([{"path":"/d/d"},{"path":"/d/b"}])", "[]"},
    {"DuplicatesAreAllKeptInOrder",
     R"([{"path":"/d/x","n":1},{"path":"/d/a"},{"path":"/d/x","n":2}])", R"([{"path":"/d/a"}])",
     R"([{"path":"/d/a","n":1},{"path":"/d/a","n":2},{"path":"/d/y","n":1},{"path":"/d/y","n":2}])",
     R"([{"path":"/d/y","n":1},{"path":"/d/y","n":2}])",
     R"([{"path":"/d/a","n":1},{"path":"/d/a","n":2}])",
     R"([{"path":"/d/x","n":1},{"path":"/d/x","n":2}])"},
    {"OtherMembersPlayNoPart", R"([{"path":"/d/a","name":"x","default":true}])",
     R"([{"path":"/d/a","name":"y","default":false}])", R"([{"path":"/d/b","name":"x"}])",
     R"([{"path":"/d/b","name":"x"}])", "[]", "[]"},
    {"StoredObjectIsClassifiedAsEmpty", R"({"path":"/d/a","other":{"path":"/d/b"}})",
     R"([{"path":"/d/a"}])", R"([{"path":"/d/a"},{"path":"/d/b"}])",
     R"([{"path":"/d/a"},{"path":"/d/b"}])", "[]", "[]"},
    {"StoredStringIsClassifiedAsEmpty", R"("/d/a")", R"([{"path":"/d/a"}])", R"([{"path":"/d/a"}])",
     R"([{"path":"/d/a"}])", "[]", "[]"},
    {"StoredNumberIsClassifiedAsEmpty", "5", "[]", R"([{"path":"/d/a"}])", R"([{"path":"/d/a"}])",
     "[]", "[]"},
    {"ChangedAndNewObjectsHoldNoEntries", R"([{"path":"/d/a"}])", R"({"path":"/d/a"})",
     R"({"path":"/d/b"})", "[]", "[]", R"([{"path":"/d/a"}])"},
    // Elements that are not objects, and "path" members that are missing,
    // empty or not strings, are treated as if they were not in the list.
    {"BadElementsAreIgnoredEverywhere",
     R"([null, 5, "/d/a", [], {}, {"path":""}, {"path":5}, {"path":["/d/a"]}, {"path":null},
         {"path":"5"}, {"path":"/d/a"}, {"path":"/d/k"}])",
     R"([7, {"path":5}, {"path":""}, {}, "/d/a", {"path":"/d/k"}])",
     R"([null, {"path":""}, {"path":5}, {"name":"no path"}, "/d/k", {"path":{"p":1}},
         {"path":"/d/b"}, {"path":"/d/a"}])",
     R"([{"path":"/d/b"}])", R"([{"path":"/d/a"}])", R"([{"path":"5"},{"path":"/d/a"}])"},
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, SortsEntriesByPath)
{
    const ClassifyCase& c = GetParam();
    IndexFolderAction action;
    action.oldFolders = parseJson(c.stored);
    action.newFolders = parseJson(c.newList);
    action.changedFolders = parseJson(c.changed);
    // Copies taken before the calls, because the checks at the end need the inputs as they were
    // parsed, including those that are null or not arrays.
    const Json::Value storedBefore = action.oldFolders;
    const Json::Value newBefore = action.newFolders;
    const Json::Value changedBefore = action.changedFolders;

    action.setUpdatedIndexFolders();
    action.setDeletedIndexFolders();

    // Json::Value equality covers element order and every member, so a reordered list or a lost
    // member fails here. An empty result must be an empty array, since null does not equal [].
    EXPECT_EQ(action.addedFolders, parseJson(c.added)) << action.addedFolders.toStyledString();
    EXPECT_EQ(action.updatedFolders, parseJson(c.updated))
        << action.updatedFolders.toStyledString();
    EXPECT_EQ(action.deletedFolders, parseJson(c.deleted))
        << action.deletedFolders.toStyledString();
    // The inputs of the classification stay as they were.
    EXPECT_EQ(action.oldFolders, storedBefore);
    EXPECT_EQ(action.newFolders, newBefore);
    EXPECT_EQ(action.changedFolders, changedBefore);
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ChangeDetection, ClassifyTest, ::testing::ValuesIn(kClassifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeDetectionTest, PathsAreComparedOverTheirWholeLengthIncludingNulBytes)
{
    IndexFolderAction action;
    // The explicit length of 6 counts the NUL and the "b" after it; built from the literal alone,
    // the string would end at "/d/a".
    const std::string withNul("/d/a\0b", 6);
    action.oldFolders.append(taggedEntry(withNul, 1));
    action.oldFolders.append(taggedEntry("/d/a", 2));
    action.newFolders.append(taggedEntry("/d/a", 3));
    action.changedFolders.append(taggedEntry(withNul, 4));
    // Differs from the stored path only after the NUL. A comparison that stopped there would see
    // "/d/a" in all five entries, call both changed entries updated and delete nothing.
    action.changedFolders.append(taggedEntry(std::string("/d/a\0c", 6), 5));

    action.setUpdatedIndexFolders();
    action.setDeletedIndexFolders();

    ASSERT_EQ(action.updatedFolders.size(), 1u);
    EXPECT_EQ(action.updatedFolders[0], taggedEntry(withNul, 4));
    ASSERT_EQ(action.addedFolders.size(), 1u);
    EXPECT_EQ(action.addedFolders[0]["tag"].asInt(), 5);
    // Stored entry 2 stays out because the new list has "/d/a"; entry 1 is deleted although it
    // shares those first four bytes.
    ASSERT_EQ(action.deletedFolders.size(), 1u);
    EXPECT_EQ(action.deletedFolders[0], taggedEntry(withNul, 1));
}

// The first run leaves something in every result: "/d/b" is added, "/d/a" is updated, and "/d/a"
// is also deleted because the new list was not filled. Results that were appended to instead of
// replaced would therefore show up after the second run on empty inputs.
TEST(ChangeDetectionTest, EachRunReplacesTheResultsOfTheLastOne)
{
    IndexFolderAction action;
    action.oldFolders = parseJson(R"([{"path":"/d/a"}])");
    action.changedFolders = parseJson(R"([{"path":"/d/a"},{"path":"/d/b"}])");
    action.setUpdatedIndexFolders();
    action.setDeletedIndexFolders();
    ASSERT_EQ(action.deletedFolders.size(), 1u);

    action.oldFolders = Json::Value(Json::arrayValue);
    action.newFolders = Json::Value(Json::arrayValue);
    action.changedFolders = Json::Value(Json::arrayValue);
    action.setUpdatedIndexFolders();
    action.setDeletedIndexFolders();

    for (const Json::Value* list :
         {&action.addedFolders, &action.updatedFolders, &action.deletedFolders}) {
        EXPECT_TRUE(list->isArray());
        EXPECT_EQ(list->size(), 0u);
    }
}

using ChangeDetectionOverTheFakeTest = testsupport::FakePlatformTest;

// The input gives both calls real work: "/d/b" is added, "/d/a" is updated, and "/d/a" and
// "/nosuch/x" are deleted. No share is registered here, so sorting must rest on the path text
// alone.
TEST_F(ChangeDetectionOverTheFakeTest, TouchesNeitherTheShareServiceNorTheSystemLog)
{
    IndexFolderAction action;
    action.oldFolders = parseJson(R"([{"path":"/d/a"},{"path":"/nosuch/x"}])");
    action.newFolders = parseJson(R"([{"path":"/d/b"}])");
    action.changedFolders = parseJson(R"([{"path":"/d/b"},{"path":"/d/a"}])");
    action.setUpdatedIndexFolders();
    action.setDeletedIndexFolders();
    EXPECT_TRUE(testsupport::events().empty());
}

// The lists must come out exactly as the plain scan for the first matching
// entry gives them, over random lists drawn from few paths, so that matches,
// duplicates and bad elements are common.
Json::Value randomList(std::mt19937& random, int length)
{
    // Near misses of "/d/a" by slash, letter case and a trailing NUL. The length 5 keeps that NUL
    // in the last string.
    static const std::vector<std::string> kPaths = {"/d/a", "/d/a/", "/d/A",
                                                    "/d/b", "/e",    std::string("/d/a\0", 5)};
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < length; ++i) {
        // Nine outcomes for six paths: 0 to 5 pick a path, 6 gives a bare number, 7 an empty path
        // and 8 a numeric path.
        const auto pick = random() % (kPaths.size() + 3);
        if (pick < kPaths.size()) {
            // The index as tag tells duplicates of one path apart, so a swapped order or a wrong
            // pick among them is noticed.
            list.append(taggedEntry(kPaths[pick], i));
        } else if (pick == kPaths.size()) {
            list.append(Json::Value(i));  // not an object
        } else if (pick == kPaths.size() + 1) {
            list.append(taggedEntry("", i));
        } else {
            Json::Value numeric;
            numeric["path"] = i;
            list.append(numeric);
        }
    }
    return list;
}

TEST(ChangeDetectionTest, GivesTheListsOfAScanForTheFirstMatch)
{
    // The fixed seed gives the same lists on every run, so a failing round can be repeated. The
    // draws use % and not a standard distribution, whose results may differ between libraries.
    std::mt19937 random(20240611);
    for (int round = 0; round < 500; ++round) {
        IndexFolderAction action;
        // Lengths run from 0 to 7, so empty lists turn up as well.
        action.oldFolders = randomList(random, static_cast<int>(random() % 8));
        action.newFolders = randomList(random, static_cast<int>(random() % 8));
        action.changedFolders = randomList(random, static_cast<int>(random() % 8));
        const testsupport::Classification expected = testsupport::classifyByNestedScan(
            action.oldFolders, action.newFolders, action.changedFolders);

        action.setUpdatedIndexFolders();
        action.setDeletedIndexFolders();

        // The assertion ends the test at the first round that differs, and the message names that
        // round.
        ASSERT_EQ(action.addedFolders, expected.added) << "round " << round;
        ASSERT_EQ(action.updatedFolders, expected.updated) << "round " << round;
        ASSERT_EQ(action.deletedFolders, expected.deleted) << "round " << round;
    }
}

}  // namespace
