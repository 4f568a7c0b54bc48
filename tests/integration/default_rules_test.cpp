// Default entries and the effective list over the host stand-in: a real
// share database, real share directories and real service links.
#include <syslog.h>
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::syslogTexts;
using testsupport::defaultEntry;
using testsupport::parseJson;
using testsupport::rooted;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::string binPathMessage(const std::string& target)
{
    return "indexutils:62 Fail to get share bin path from [" + target + "]";
}

// Shares photo and music on volume 1, video on volume 2, each a real
// directory named in the stand-in's share database, and the three service
// links pointing at them.
class DefaultRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetSandbox();
        testsupport::clearEvents();
        testsupport::clearSyslog();
        for (const auto& share : shares_) {
            testsupport::makeDirs(share.location);
        }
        testsupport::writeShareDB(shares_);
        linkService("photo", rooted("/vol1/photo"));
        linkService("music", rooted("/vol1/music"));
        linkService("video", rooted("/vol2/video"));
    }

    static std::string serviceLink(const std::string& share)
    {
        return rooted("/var/services/" + share);
    }

    static void linkService(const std::string& share, const std::string& target)
    {
        unlink(serviceLink(share).c_str());
        ASSERT_EQ(symlink(target.c_str(), serviceLink(share).c_str()), 0) << serviceLink(share);
    }

    void dropShare(const std::string& name)
    {
        std::vector<testsupport::ShareEntry> kept;
        for (const auto& share : shares_) {
            if (share.name != name) {
                kept.push_back(share);
            }
        }
        shares_ = kept;
        testsupport::writeShareDB(shares_);
    }

    static void store(const std::string& listText)
    {
        ASSERT_EQ(IndexFolderConfSave(parseJson(listText)), 0);
    }

    std::vector<testsupport::ShareEntry> shares_ = {
        {"photo", rooted("/vol1/photo")},
        {"music", rooted("/vol1/music")},
        {"video", rooted("/vol2/video")},
        {"docs", rooted("/vol1/docs")},
    };
};

// ---- createDefaultShareRule --------------------------------------------------

TEST_F(DefaultRulesTest, ServiceLinksToSharesGiveTheirDefaultEntries)
{
    EXPECT_EQ(createDefaultShareRule("photo", FALSE), defaultEntry("/photo", true, false, false));
    EXPECT_EQ(createDefaultShareRule("MUSIC", FALSE), defaultEntry("/music", false, true, false));
    EXPECT_EQ(createDefaultShareRule("video", TRUE), defaultEntry("/video", false, false, true));
    EXPECT_TRUE(createDefaultShareRule("docs", TRUE).isNull());
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

TEST_F(DefaultRulesTest, LinkToAFolderInsideAShareGivesThatFolder)
{
    testsupport::makeDirs(rooted("/vol1/photo/camera/2010"));
    linkService("photo", rooted("/vol1/photo/camera/2010"));
    EXPECT_EQ(createDefaultShareRule("photo", FALSE),
              defaultEntry("/photo/camera/2010", true, false, false));
}

TEST_F(DefaultRulesTest, TrailingSlashOfTheLinkTargetStaysInThePath)
{
    // The stand-in gives the bin path without a trailing "/"; the share
    // path is the rest of the target as it stands.
    linkService("video", rooted("/vol2/video/"));
    EXPECT_EQ(createDefaultShareRule("video", FALSE), defaultEntry("/video/", false, false, true));
}

TEST_F(DefaultRulesTest, MissingLinkGivesNoEntryUnlessFallingBack)
{
    ASSERT_EQ(unlink(serviceLink("music").c_str()), 0);
    EXPECT_TRUE(createDefaultShareRule("music", FALSE).isNull());
    EXPECT_EQ(createDefaultShareRule("Music", TRUE), defaultEntry("/Music", false, true, false));
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

TEST_F(DefaultRulesTest, LinkThatNoShareExplainsIsLogged)
{
    const std::string target = rooted("/elsewhere/photo");
    testsupport::makeDirs(target);
    linkService("photo", target);

    EXPECT_TRUE(createDefaultShareRule("photo", FALSE).isNull());
    EXPECT_EQ(createDefaultShareRule("photo", TRUE), defaultEntry("/photo", true, false, false));

    const auto lines = testsupport::syslogLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.priority, LOG_ERR);
        EXPECT_EQ(line.text, binPathMessage(target));
    }
}

// ---- IndexFolderConfLoad -------------------------------------------------------

TEST_F(DefaultRulesTest, NoFileGivesTheThreeDefaultEntries)
{
    Json::Value expected(Json::arrayValue);
    expected.append(defaultEntry("/photo", true, false, false));
    expected.append(defaultEntry("/music", false, true, false));
    expected.append(defaultEntry("/video", false, false, true));
    EXPECT_EQ(IndexFolderConfLoad(), expected);
}

TEST_F(DefaultRulesTest, MissingAndUnexplainedLinksLeaveTheirSharesOut)
{
    ASSERT_EQ(unlink(serviceLink("music").c_str()), 0);
    const std::string target = rooted("/elsewhere/video");
    linkService("video", target);

    Json::Value expected(Json::arrayValue);
    expected.append(defaultEntry("/photo", true, false, false));
    EXPECT_EQ(IndexFolderConfLoad(), expected);
    EXPECT_THAT(syslogTexts(), ElementsAre(binPathMessage(target)));
}

TEST_F(DefaultRulesTest, StoredDefaultEntriesCarryTheirChangedFlags)
{
    store(R"([
        {"name": "Default Folder", "path": "/photo", "photo": false, "music": true,
         "video": true, "default": true},
        {"name": "Renamed", "path": "/video", "photo": false, "music": false,
         "video": false, "default": true}
    ])");

    const Json::Value effective = IndexFolderConfLoad();
    ASSERT_EQ(effective.size(), 3u);
    EXPECT_EQ(effective[0], defaultEntry("/photo", false, true, true));
    EXPECT_EQ(effective[1], defaultEntry("/music", false, true, false));
    // The stored name is not taken over.
    EXPECT_EQ(effective[2], defaultEntry("/video", false, false, false));
}

TEST_F(DefaultRulesTest, StoredDefaultEntryOfAVanishedShareIsDropped)
{
    store(R"([
        {"name": "Default Folder", "path": "/photo", "photo": true, "music": true,
         "video": false, "default": true},
        {"name": "Default Folder", "path": "/music", "photo": true, "music": true,
         "video": true, "default": true}
    ])");
    dropShare("music");

    const Json::Value effective = IndexFolderConfLoad();
    ASSERT_EQ(effective.size(), 2u);
    EXPECT_EQ(effective[0], defaultEntry("/photo", true, true, false));
    EXPECT_EQ(effective[1], defaultEntry("/video", false, false, true));
    EXPECT_THAT(syslogTexts(), ElementsAre(binPathMessage(rooted("/vol1/music"))));
}

TEST_F(DefaultRulesTest, StoredNonDefaultEntriesFollowInStoredOrder)
{
    store(R"([
        {"name": "Trip", "path": "/photo/2010/trip", "photo": true, "music": false,
         "video": false, "default": false},
        {"name": "Mine", "path": "/music", "photo": false, "music": true, "video": true,
         "default": false},
        {"name": "Docs", "path": "/docs", "photo": true, "music": false, "video": false},
        {"name": "Trip again", "path": "/photo/2010/trip", "default": false}
    ])");

    const Json::Value effective = IndexFolderConfLoad();
    ASSERT_EQ(effective.size(), 7u);
    EXPECT_EQ(effective[1], defaultEntry("/music", false, true, false));
    EXPECT_EQ(effective[3]["name"], "Trip");
    // A non-default entry with a default entry's path is kept beside it.
    EXPECT_EQ(effective[4]["name"], "Mine");
    EXPECT_EQ(effective[4]["path"], "/music");
    // Reading the missing "default" added it as null.
    EXPECT_EQ(effective[5], parseJson(R"({"name": "Docs", "path": "/docs", "photo": true,
                                          "music": false, "video": false, "default": null})"));
    EXPECT_EQ(effective[6]["name"], "Trip again");
}

TEST_F(DefaultRulesTest, SavedEffectiveListLoadsBackUnchanged)
{
    store(R"([{"name": "Default Folder", "path": "/music", "photo": true, "music": false,
               "video": false, "default": true},
              {"name": "Trip", "path": "/photo/2010/trip", "default": false}])");
    const Json::Value effective = IndexFolderConfLoad();

    ASSERT_EQ(IndexFolderConfSave(effective), 0);
    EXPECT_EQ(IndexFolderConfLoad(), effective);
}

}  // namespace
