// SPDX-License-Identifier: MIT
// The side table of an apply's entry paths gives, for every shape an element
// of a list can have, what the look-up in the entry's members gives, and
// keeps giving it after the entries are moved into the lists an apply keeps.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "apply/entry_paths.h"
#include "apply/folder_list.h"
#include "path/entry_path.h"
#include "support/json_test_helpers.h"

using namespace VELKIndexUtils;

namespace {

// The shapes the command's list rules tell apart, and some more.
std::vector<Json::Value> elementShapes()
{
    std::vector<Json::Value> shapes;
    for (const char* text : {"7",
                             "\"/docs\"",
                             "null",
                             "true",
                             "[{\"path\": \"/docs\"}]",
                             "{}",
                             "{\"name\": \"x\"}",
                             "{\"path\": 5}",
                             "{\"path\": null}",
                             "{\"path\": true}",
                             "{\"path\": [\"/docs\"]}",
                             "{\"path\": {\"path\": \"/docs\"}}",
                             "{\"path\": \"\"}",
                             "{\"path\": \"docs/a\"}",
                             "{\"path\": \"/\"}",
                             "{\"path\": \"//docs\"}",
                             "{\"path\": \"/docs//a\"}",
                             "{\"path\": \"/docs/reports/\"}",
                             "{\"path\": \"/docs/./reports\"}",
                             "{\"path\": \"/docs/../photo\"}",
                             "{\"path\": \"/docs/a\\u0000b\"}",
                             "{\"path\": \"/docs/\\u5199\\u771f\"}",
                             "{\"name\": \"n\", \"path\": \"/docs\"}",
                             "{\"path\": \"/photo/\", \"default\": true}",
                             "{\"Path\": \"/docs\"}",
                             "{\"path\": \"/docs/first\", \"path\": \"/docs/last\"}"}) {
        shapes.push_back(testsupport::parseJson(text));
    }
    Json::Value notUtf8(Json::objectValue);
    notUtf8["path"] = std::string("/docs/\xff\xfe", 8);
    shapes.push_back(notUtf8);
    return shapes;
}

Json::Value listOfShapes()
{
    Json::Value list(Json::arrayValue);
    for (const Json::Value& shape : elementShapes()) {
        list.append(shape);
    }
    return list;
}

void expectSameAsLookUps(const EntryPaths& paths, const Json::Value& list)
{
    ASSERT_EQ(paths.size(), list.size());
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].toStyledString());
        EXPECT_EQ(paths.pathOf(i), entryPathView(list[i]));
        EXPECT_EQ(paths.identifyingPathOf(i), identifyingPath(list[i]));
        if (const auto path = paths.pathOf(i); path && !path->empty()) {
            // The very bytes in the entry, not a copy.
            EXPECT_EQ(path->data(), entryPathView(list[i])->data());
        }
    }
}

TEST(EntryPathsTest, GivesWhatTheLookUpGivesForEveryShape)
{
    const Json::Value list = listOfShapes();
    expectSameAsLookUps(EntryPaths(list), list);
}

TEST(EntryPathsTest, AListThatIsNoArrayHoldsNoPaths)
{
    for (const char* text : {"null", "{\"path\": \"/docs\"}", "\"/docs\"", "3"}) {
        EXPECT_EQ(EntryPaths(testsupport::parseJson(text)).size(), 0u) << text;
    }
}

// An apply takes the table first and then moves the entries into the lists
// it keeps: the views must still name the entries' own strings.
TEST(EntryPathsTest, StaysValidWhileEntriesAreMovedIntoAnotherList)
{
    Json::Value list = listOfShapes();
    const Json::Value copy = list;
    const EntryPaths paths(list);
    Json::Value kept(Json::arrayValue);
    EntryPaths keptPaths;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        keptPaths.append(paths.pathOf(i));
        kept.append(std::move(list[i]));
    }
    list = Json::Value();
    Json::Value movedAgain = std::move(kept);
    ASSERT_EQ(movedAgain, copy);
    expectSameAsLookUps(keptPaths, movedAgain);
}

TEST(EntryPathsTest, PathSetOfTheTableHoldsWhatThePathSetOfTheListHolds)
{
    const Json::Value list = listOfShapes();
    const PathSet fromList(list);
    const PathSet fromTable{EntryPaths(list)};
    for (const Json::Value& element : elementShapes()) {
        for (const char* key : {"path", "Path"}) {
            if (element.isObject() && element[key].isString()) {
                const std::string path = element[key].asString();
                EXPECT_EQ(fromTable.contains(path), fromList.contains(path)) << path;
            }
        }
    }
    EXPECT_TRUE(fromTable.contains("/docs/last"));
    EXPECT_FALSE(fromTable.contains("/docs/first"));  // jsoncpp keeps the last of two
}

}  // namespace
