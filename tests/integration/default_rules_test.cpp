// SPDX-License-Identifier: MIT
// Default entries and the effective list over the host stand-in: the links
// are read with the real readlink, and the bin path of each target comes
// from the stand-in's share database. What an entry is made of, case by
// case, is for the unit tests over the recording fake.
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/sandbox_test.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::caseName;
using testsupport::defaultEntry;
using testsupport::listOf;
using testsupport::rooted;
using testsupport::serviceLink;
using testsupport::syslogTexts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::string binPathMessage(const std::string& target)
{
    return "indexutils:62 Fail to get share bin path from [" + target + "]";
}

// The default entry of a media share, with the flag of that share.
Json::Value defaultEntryOf(const std::string& mediaShare, const std::string& path)
{
    return defaultEntry(path, mediaShare == "photo", mediaShare == "music", mediaShare == "video");
}

// Shares photo and music on volume 1, video on volume 2, each a real
// directory named in the stand-in's share database, and the three service
// links pointing at them.
class DefaultRulesTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        for (const auto& share : shares_) {
            testsupport::makeDirs(share.location);
        }
        testsupport::writeShareDB(shares_);
        linkService("photo", rooted("/vol1/photo"));
        linkService("music", rooted("/vol1/music"));
        linkService("video", rooted("/vol2/video"));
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

    std::vector<testsupport::ShareEntry> shares_ = {
        {"photo", rooted("/vol1/photo")},
        {"music", rooted("/vol1/music")},
        {"video", rooted("/vol2/video")},
        {"docs", rooted("/vol1/docs")},
    };
};

// ---- createDefaultShareRule over each kind of link target -------------------

struct HostLinkCase {
    const char* label;
    const char* shareName;   // as the caller spells it
    const char* mediaShare;  // whose link is set
    const char* target;      // below the sandbox root; created as a directory
    const char* sharePath;   // the entry's path; nullptr: the stand-in knows no bin path
};

void PrintTo(const HostLinkCase& c, std::ostream* out)
{
    *out << c.label;
}

const HostLinkCase kHostLinkCases[] = {
    {"photo", "photo", "photo", "/vol1/photo", "/photo"},
    {"music in capitals", "MUSIC", "music", "/vol1/music", "/music"},
    {"video on another volume", "video", "video", "/vol2/video", "/video"},
    {"folder inside a share", "photo", "photo", "/vol1/photo/camera/2010", "/photo/camera/2010"},
    // The stand-in gives the bin path without a trailing "/"; the share path
    // is the rest of the target without its trailing "/".
    {"trailing slash of the target is dropped", "video", "video", "/vol2/video/", "/video"},
    {"target that no share explains", "photo", "photo", "/elsewhere/photo", nullptr},
};

class HostLinkTable : public DefaultRulesTest,
                      public ::testing::WithParamInterface<HostLinkCase> {};

TEST_P(HostLinkTable, GivesTheEntryTheStandInExplains)
{
    const HostLinkCase& c = GetParam();
    testsupport::makeDirs(rooted(c.target));
    linkService(c.mediaShare, rooted(c.target));

    if (c.sharePath != nullptr) {
        for (BOOL fallback : {FALSE, TRUE}) {
            EXPECT_EQ(createDefaultShareRule(c.shareName, fallback),
                      defaultEntryOf(c.mediaShare, c.sharePath))
                << "fallback " << fallback;
        }
        EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
    } else {
        EXPECT_TRUE(createDefaultShareRule(c.shareName, FALSE).isNull());
        EXPECT_EQ(createDefaultShareRule(c.shareName, TRUE),
                  defaultEntryOf(c.mediaShare, std::string("/") + c.shareName));
        EXPECT_THAT(syslogTexts(), ElementsAre(binPathMessage(rooted(c.target)),
                                               binPathMessage(rooted(c.target))));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, HostLinkTable, ::testing::ValuesIn(kHostLinkCases),
                         [](const auto& info) { return caseName(info.param.label); });

// ---- IndexFolderConfLoad ---------------------------------------------------------

TEST_F(DefaultRulesTest, NoFileGivesTheThreeDefaultEntries)
{
    EXPECT_EQ(IndexFolderConfLoad(),
              listOf(defaultEntryOf("photo", "/photo"), defaultEntryOf("music", "/music"),
                     defaultEntryOf("video", "/video")));
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

TEST_F(DefaultRulesTest, StoredDefaultEntryOfAShareRemovedFromTheDatabaseIsDropped)
{
    ASSERT_EQ(IndexFolderConfSave(testsupport::parseJson(R"([
        {"name": "Default Folder", "path": "/photo", "photo": true, "music": true,
         "video": false, "default": true},
        {"name": "Default Folder", "path": "/music", "photo": true, "music": true,
         "video": true, "default": true}
    ])")),
              0);
    dropShare("music");

    EXPECT_EQ(IndexFolderConfLoad(),
              listOf(defaultEntry("/photo", true, true, false), defaultEntryOf("video", "/video")));
    EXPECT_THAT(syslogTexts(), ElementsAre(binPathMessage(rooted("/vol1/music"))));
}

}  // namespace
