// SPDX-License-Identifier: MIT
// The rule look-up by path over the host stand-in: the share comes from its
// real share database, the folder is looked at with a real stat (through
// links), and the lists are as the effective list gives them. Which entry
// covers which path, case by case, is for the unit tests.
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/sandbox_test.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::parseJson;
using testsupport::rooted;
using ::testing::IsEmpty;

namespace {

// Shares photo (volume 1) and music (volume 2) with some folders:
//   photo: 2010/trip/, album -> photo/2010 (a link)
//   music: live/
// and the service links of both, so the effective list has their defaults.
class FindIndexFolderHostTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        for (const char* dir : {"/vol1/photo/2010/trip", "/vol2/music/live"}) {
            testsupport::makeDirs(rooted(dir));
        }
        ASSERT_EQ(symlink(rooted("/vol1/photo/2010").c_str(), rooted("/vol1/photo/album").c_str()),
                  0);
        testsupport::writeShareDB(
            {{"photo", rooted("/vol1/photo")}, {"music", rooted("/vol2/music")}});
        ASSERT_EQ(symlink(rooted("/vol1/photo").c_str(), testsupport::serviceLink("photo").c_str()),
                  0);
        ASSERT_EQ(symlink(rooted("/vol2/music").c_str(), testsupport::serviceLink("music").c_str()),
                  0);
    }

    // The effective list with one stored non-default entry per path.
    static Json::Value effectiveListWith(const std::vector<std::string>& paths)
    {
        Json::Value stored(Json::arrayValue);
        for (const auto& path : paths) {
            stored.append(testsupport::indexFolderEntry("Mine", path, true, false, false, false));
        }
        EXPECT_EQ(IndexFolderConfSave(stored), 0);
        return IndexFolderConfLoad();
    }

    int find(const Json::Value& list, const char* path)
    {
        found_ = &sentinel_;
        return FindIndexFolderByPath(list, path, &found_);
    }

    const Json::Value sentinel_{"sentinel"};
    const Json::Value* found_ = nullptr;
};

TEST_F(FindIndexFolderHostTest, DeepestEntryOfTheEffectiveListWins)
{
    const Json::Value list = effectiveListWith({"/photo/2010", "/photo/2010/trip/x"});
    // photo default, music default, /photo/2010, /photo/2010/trip/x
    ASSERT_EQ(list.size(), 4u);

    EXPECT_EQ(find(list, "/photo/2010/trip"), 1);
    EXPECT_EQ(found_, &list[2]);
    EXPECT_EQ(find(list, "/photo"), 1);
    EXPECT_EQ(found_, &list[0]);
    EXPECT_EQ(find(list, "/music/live"), 1);
    EXPECT_EQ(found_, &list[1]);
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

TEST_F(FindIndexFolderHostTest, LinkedFolderInsideAShareCountsAsADirectory)
{
    const Json::Value list = parseJson(R"([{"path": "/photo/album"}])");
    EXPECT_EQ(find(list, "/photo/album"), 1);
    EXPECT_EQ(found_, &list[0]);
}

TEST_F(FindIndexFolderHostTest, ShareRemovedFromTheDatabaseIsNoLongerFound)
{
    const Json::Value list = parseJson(R"([{"path": "/music"}])");
    EXPECT_EQ(find(list, "/music/live"), 1);
    testsupport::writeShareDB({{"photo", rooted("/vol1/photo")}});
    EXPECT_EQ(find(list, "/music/live"), -1);
    EXPECT_EQ(found_, &sentinel_);
}

}  // namespace
