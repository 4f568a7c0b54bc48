// SPDX-License-Identifier: MIT
// The plan's table of folder states: every kept path is found with its own
// state after the table has grown many times over, a path never kept is not
// found (also one that shares a prefix, or differs in its last byte), and a
// second answer for a path never replaces the first; keeping only some
// answers drops exactly the others.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apply/folder_table.h"

using namespace VELKIndexUtils;

namespace {

FolderState stateFor(size_t i)
{
    return i % 3 == 0 ? FolderState::Present
                      : (i % 3 == 1 ? FolderState::Missing : FolderState::VolumeOffline);
}

TEST(FolderTableTest, KeepsEachPathsFirstAnswerThroughGrowth)
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < 5000; ++i) {
        paths.push_back("/docs/folder" + std::to_string(i));
    }
    FolderTable table;
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(paths[0]), nullptr);
    for (size_t i = 0; i < paths.size(); ++i) {
        table.keep(paths[i], FoundFolder{stateFor(i), {}});
    }
    // Later answers are not taken.
    table.keep(paths[1], FoundFolder{FolderState::Unreadable, {"VELKShareGet", 5}});
    EXPECT_FALSE(table.empty());
    for (size_t i = 0; i < paths.size(); ++i) {
        const FoundFolder* found = table.find(paths[i]);
        ASSERT_NE(found, nullptr) << paths[i];
        EXPECT_EQ(found->state, stateFor(i)) << paths[i];
    }
    for (const std::string& absent :
         {std::string("/docs/folder"), std::string("/docs/folder50000"),
          std::string("/docs/folder4999x"), std::string("/docs/folder0/"), std::string()}) {
        EXPECT_EQ(table.find(absent), nullptr) << absent;
    }
}

TEST(FolderTableTest, ReservedRoomKeepsWhatWasThere)
{
    const std::string kept = "/media/m";
    FolderTable table;
    table.keep(kept, FoundFolder{FolderState::OutsideShares, {}});
    table.reserve(100000);
    const FoundFolder* found = table.find(kept);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->state, FolderState::OutsideShares);
}

TEST(FolderTableTest, KeepingOnlySomeAnswersDropsTheRestAndKeepsTheirStates)
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < 3000; ++i) {
        paths.push_back("/docs/folder" + std::to_string(i));
    }
    FolderTable table;
    table.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        table.keep(paths[i], FoundFolder{stateFor(i), {"VELKShareGet", static_cast<int>(i)}});
    }
    table.keepOnly([](const FoundFolder& found) { return found.state != FolderState::Present; });
    EXPECT_EQ(table.size(), 2000u);
    for (size_t i = 0; i < paths.size(); ++i) {
        const FoundFolder* found = table.find(paths[i]);
        if (stateFor(i) == FolderState::Present) {
            EXPECT_EQ(found, nullptr) << paths[i];
            continue;
        }
        ASSERT_NE(found, nullptr) << paths[i];
        EXPECT_EQ(found->state, stateFor(i));
        EXPECT_EQ(found->failure.code, static_cast<int>(i));
    }
    table.keepOnly([](const FoundFolder&) { return false; });
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(paths[1]), nullptr);
}

}  // namespace
