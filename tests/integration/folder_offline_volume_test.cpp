// SPDX-License-Identifier: MIT
// A volume that is not mounted is not a volume whose folders were deleted.
// Over the host stand-in with real folders: the share "films" lives on its
// own volume, which the tests take away (renamed, or its share folder
// renamed, or the share's location a link to a mount that is gone) and bring
// back. Stored entries on it stay stored, get no indexer run and keep their
// share's bit; a folder really deleted on a mounted volume is still dropped
// and reindexed.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "integration/folder_proof_device.h"
#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using folderproof::runsOf;
using folderproof::storedList;
using folderproof::storeList;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::rooted;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const uint32_t kBit = 0x20;

// A way of taking the volume of "films" away, and of bringing it back.
struct Outage {
    const char* name;
    void (*takeAway)();
    void (*bringBack)();
};

void PrintTo(const Outage& outage, std::ostream* out)
{
    *out << outage.name;
}

void renameOrFail(const std::string& from, const std::string& to)
{
    ASSERT_EQ(rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

// The location of "films" is rooted("/vol2/films") in every case but the
// last, where it is a link that stands for a mount point.
const Outage kOutages[] = {
    {"VolumeRenamedAway", [] { renameOrFail(rooted("/vol2"), rooted("/vol2.away")); },
     [] { renameOrFail(rooted("/vol2.away"), rooted("/vol2")); }},
    {"ShareFolderRenamedAway",
     [] { renameOrFail(rooted("/vol2/films"), rooted("/vol2/films.away")); },
     [] { renameOrFail(rooted("/vol2/films.away"), rooted("/vol2/films")); }},
    {"LocationLinkDangles",
     [] {
         renameOrFail(rooted("/vol2/films"), rooted("/mnt/usb1/films"));
         ASSERT_EQ(symlink(rooted("/mnt/usb1/films").c_str(), rooted("/vol2/films").c_str()), 0);
         renameOrFail(rooted("/mnt/usb1"), rooted("/mnt/usb1.unplugged"));
     },
     [] { renameOrFail(rooted("/mnt/usb1.unplugged"), rooted("/mnt/usb1")); }},
};

class OfflineVolumeTest : public ::testing::TestWithParam<Outage> {
protected:
    void SetUp() override
    {
        folderproof::layOutDevice(
            {{"docs", rooted("/vol1/docs"), kBit}, {"films", rooted("/vol2/films"), kBit | 0x01}},
            {"/vol1/docs/a", "/vol1/docs/b", "/vol2/films/f/2024", "/vol2/films/g", "/vol2/films/h",
             "/mnt/usb1"});
    }

    void takeAway() const { GetParam().takeAway(); }
    void bringBack() const { GetParam().bringBack(); }
};

TEST_P(OfflineVolumeTest, StoredEntriesStayWhileAnotherFolderIsAdded)
{
    const Json::Value before =
        listOf(folderEntry("/docs/a"), folderEntry("/films/f"), folderEntry("/films/g", true));
    storeList(before);
    takeAway();
    ASSERT_FALSE(HasFatalFailure());

    // /films/h is new: it cannot be checked now, so it is not taken.
    Json::Value newList = before;
    newList.append(folderEntry("/docs/b"));
    newList.append(folderEntry("/films/h"));
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList, listOf(folderEntry("/docs/b"), folderEntry("/films/h"))), 0);

    Json::Value expected = before;
    expected.append(folderEntry("/docs/b"));
    EXPECT_EQ(storedList(), expected);
    EXPECT_THAT(testsupport::indexerRuns(), ElementsAreArray(runsOf(rooted("/vol1/docs/b"))));
    EXPECT_EQ(testsupport::shareStatusInDB("films"), kBit | 0x01);
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), kBit);

    bringBack();
    ASSERT_FALSE(HasFatalFailure());
    int result = 0;
    EXPECT_EQ(folderproof::lookUp(IndexFolderConfOpen(), "/films/f/2024", result), "/films/f");
    EXPECT_EQ(result, 1);
    // With the volume back, applying the stored list again finds nothing
    // added or deleted.
    EXPECT_EQ(action.onApply(storedList(), Json::Value(Json::arrayValue)), 0);
    EXPECT_EQ(storedList(), expected);
    EXPECT_THAT(testsupport::indexerRuns(), ElementsAreArray(runsOf(rooted("/vol1/docs/b"))));
    EXPECT_EQ(testsupport::shareStatusInDB("films"), kBit | 0x01);
}

TEST_P(OfflineVolumeTest, AListWhollyOfflineKeepsTheFile)
{
    const Json::Value before = listOf(folderEntry("/films/f"), folderEntry("/films/g"));
    storeList(before);
    takeAway();
    ASSERT_FALSE(HasFatalFailure());

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(before, Json::Value(Json::arrayValue)), 0);
    // The entries again as changed entries: nothing is reindexed that
    // cannot be read now.
    EXPECT_EQ(action.onApply(before, before), 0);

    ASSERT_TRUE(testsupport::pathExists(folderproof::confPath()));
    EXPECT_EQ(storedList(), before);
    EXPECT_THAT(testsupport::indexerRuns(), IsEmpty());
    EXPECT_EQ(testsupport::shareStatusInDB("films"), kBit | 0x01);

    bringBack();
    ASSERT_FALSE(HasFatalFailure());
    int result = 0;
    EXPECT_EQ(folderproof::lookUp(IndexFolderConfOpen(), "/films/g", result), "/films/g");
    EXPECT_EQ(result, 1);
}

INSTANTIATE_TEST_SUITE_P(Outages, OfflineVolumeTest, ::testing::ValuesIn(kOutages),
                         [](const auto& info) { return std::string(info.param.name); });

// Folders deleted while their volume is mounted: gone for certain.
struct Deletion {
    const char* name;
    std::vector<std::string> deleted;  // folders of films, removed from disk
    bool fileInItsPlace;               // a regular file takes the folder's name
    Json::Value kept;                  // what the file holds afterwards
    uint32_t filmsStatus;
};

void PrintTo(const Deletion& deletion, std::ostream* out)
{
    *out << deletion.name;
}

class DeletedFolderTest : public ::testing::TestWithParam<Deletion> {
protected:
    void SetUp() override
    {
        folderproof::layOutDevice(
            {{"docs", rooted("/vol1/docs"), kBit}, {"films", rooted("/vol2/films"), kBit | 0x01}},
            {"/vol1/docs/a", "/vol2/films/f", "/vol2/films/g"});
    }
};

TEST_P(DeletedFolderTest, IsDroppedAndReindexed)
{
    const Json::Value before =
        listOf(folderEntry("/docs/a"), folderEntry("/films/f"), folderEntry("/films/g"));
    storeList(before);
    // The deleted folders in stored order, each told to the indexer.
    std::vector<std::string> expectedRuns;
    for (const auto& folder : GetParam().deleted) {
        ASSERT_EQ(rmdir(rooted("/vol2/films/" + folder).c_str()), 0) << folder;
        if (GetParam().fileInItsPlace) {
            testsupport::writeFile(rooted("/vol2/films/" + folder), "not a folder");
        }
        const auto runs = runsOf(rooted("/vol2/films/" + folder));
        expectedRuns.insert(expectedRuns.end(), runs.begin(), runs.end());
    }

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(before, Json::Value(Json::arrayValue)), 0);

    EXPECT_EQ(storedList(), GetParam().kept);
    EXPECT_THAT(testsupport::indexerRuns(), ElementsAreArray(expectedRuns));
    EXPECT_EQ(testsupport::shareStatusInDB("films"), GetParam().filmsStatus);
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), kBit);
}

INSTANTIATE_TEST_SUITE_P(
    Deletions, DeletedFolderTest,
    ::testing::Values(Deletion{"OneOfTwo",
                               {"g"},
                               false,
                               listOf(folderEntry("/docs/a"), folderEntry("/films/f")),
                               kBit | 0x01},
                      Deletion{
                          "AllOfTheShare", {"f", "g"}, false, listOf(folderEntry("/docs/a")), 0x01},
                      Deletion{"ReplacedByAFile",
                               {"g"},
                               true,
                               listOf(folderEntry("/docs/a"), folderEntry("/films/f")),
                               kBit | 0x01}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
