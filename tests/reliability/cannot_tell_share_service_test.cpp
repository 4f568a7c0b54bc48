// SPDX-License-Identifier: MIT
// A share look-up that fails is not a share that is gone. Over the recording
// fake, with real folders in the sandbox: a look-up that fails for a share
// that the share database still lists keeps the share's stored entries; a
// share that the database does not list (confirmed by two walks that give
// the same shares, made only because a look-up failed) loses them as before;
// a new folder in a share that does not answer fails the apply with 466 and
// 473; and when the database cannot be opened to tell, the apply fails with
// 409 and 473 and changes nothing. The fake shows the exact calls: each share
// looked up once, the database walked at most twice before the store (once
// when the first walk lists the share), never when every look-up answered.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "fake/recording_platform.h"
#include "support/json_test_helpers.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"
#include "support/three_share_device.h"

using namespace VELKIndexUtils;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::parseJson;
using testsupport::rooted;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const uint32_t kBit = 0x20;

std::string confPath()
{
    return rooted("/usr/velk/etc/index_folder.conf");
}

std::vector<std::string> runsOf(const std::string& diskPath)
{
    const std::string tool = "DORVUExec " + rooted("/usr/velk/bin/velkindex");
    return {tool + " -D " + diskPath + " -P media", tool + " -A " + diskPath + " -P media"};
}

// The events up to the first signal of a daemon (all of them when there is
// none): what the apply did before and while it stored its list.
std::vector<std::string> eventsBeforeTheSignals()
{
    std::vector<std::string> before;
    for (const auto& event : testsupport::events()) {
        if (event.rfind("DORVUProcSignalByPidFile", 0) == 0) {
            break;
        }
        before.push_back(event);
    }
    return before;
}

size_t countStartingWith(const std::vector<std::string>& events, const std::string& prefix)
{
    size_t count = 0;
    for (const auto& event : events) {
        count += event.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// The shares docs, films and pics, each with a real folder; stored entries
// in all three.
class ShareServiceFixture {
protected:
    void setUpDevice()
    {
        testsupport::resetSandbox();
        fakeplatform::reset();
        threeshares::makeFolders({"/docs/a", "/docs/b", "/films/f", "/pics/p"});
        testsupport::writeFile(confPath(), stored_.toStyledString());
    }

    static void addShare(const std::string& name)
    {
        fakeplatform::addShare(name, threeshares::locationOf(name), kBit);
    }

    const Json::Value stored_ =
        listOf(folderEntry("/docs/a"), folderEntry("/films/f"), folderEntry("/pics/p"));
};

// ---- The look-up fails, the walk decides -----------------------------------

struct Answer {
    const char* name;
    std::vector<std::string> known;             // shares the fake knows, in walk order
    std::vector<std::string> failing;           // their look-ups fail
    bool recordAnyway;                          // a failed look-up sets a record all the same
    std::vector<std::string> storedAfterwards;  // the paths the file holds afterwards
    size_t walksBeforeStore;
};

const Answer kAnswers[] = {
    {"EveryLookUpAnswers",
     {"docs", "films", "pics"},
     {},
     false,
     {"/docs/a", "/films/f", "/pics/p", "/docs/b"},
     0},
    {"FilmsNotAnswered",
     {"docs", "films", "pics"},
     {"films"},
     false,
     {"/docs/a", "/films/f", "/pics/p", "/docs/b"},
     1},
    {"FilmsNotAnsweredWithARecordSet",
     {"docs", "films", "pics"},
     {"films"},
     true,
     {"/docs/a", "/films/f", "/pics/p", "/docs/b"},
     1},
    {"TwoNotAnsweredOneWalk",
     {"docs", "films", "pics"},
     {"films", "pics"},
     false,
     {"/docs/a", "/films/f", "/pics/p", "/docs/b"},
     1},
    {"FilmsAbsent", {"docs", "pics"}, {}, false, {"/docs/a", "/pics/p", "/docs/b"}, 2},
    {"FilmsAbsentPicsNotAnswered",
     {"docs", "pics"},
     {"pics"},
     false,
     {"/docs/a", "/pics/p", "/docs/b"},
     2},
};

void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << answer.name;
}

class CannotTellShareServiceTest : public ::testing::TestWithParam<Answer>,
                                   protected ShareServiceFixture {
protected:
    void SetUp() override
    {
        setUpDevice();
        for (const auto& name : GetParam().known) {
            addShare(name);
        }
        for (const auto& name : GetParam().failing) {
            fakeplatform::failShareGet(name, GetParam().recordAnyway);
        }
    }

    void TearDown() override
    {
        EXPECT_EQ(fakeplatform::liveRecords(), 0) << "share records left unreleased";
    }
};

TEST_P(CannotTellShareServiceTest, OnlyASharePositivelyAbsentLosesItsEntries)
{
    Json::Value newList = stored_;
    newList.append(folderEntry("/docs/b"));
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList, listOf(folderEntry("/docs/b"))), 0);

    Json::Value expected(Json::arrayValue);
    for (const auto& path : GetParam().storedAfterwards) {
        expected.append(folderEntry(path));
    }
    EXPECT_EQ(parseJson(testsupport::readFile(confPath())), expected);
    // Only the added folder is run: an absent share has no folder to run, and
    // one that did not answer is left as it is.
    EXPECT_THAT(testsupport::eventsStartingWith({"DORVUExec"}),
                ElementsAreArray(runsOf(rooted("/vol1/docs/b"))));
    EXPECT_THAT(testsupport::eventsStartingWith({"VELKShareSet"}), IsEmpty())
        << "every bit already follows the list";
    EXPECT_THAT(testsupport::syslogTexts(), IsEmpty());

    const auto beforeStore = eventsBeforeTheSignals();
    EXPECT_EQ(countStartingWith(beforeStore, "VELKShareDBOpen"), GetParam().walksBeforeStore);
    for (const char* share : {"docs", "films", "pics"}) {
        EXPECT_EQ(countStartingWith(beforeStore, std::string("VELKShareGet ") + share + " "), 1u)
            << share << " is looked up once";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CannotTellShareServiceTest, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A new folder in a share that does not answer ------------------------

class NotAnsweredNewFolderTest : public ::testing::Test, protected ShareServiceFixture {
protected:
    void SetUp() override
    {
        setUpDevice();
        for (const char* name : {"docs", "films", "pics"}) {
            addShare(name);
        }
        fakeplatform::failShareGet("films");
    }

    void TearDown() override
    {
        EXPECT_EQ(fakeplatform::liveRecords(), 0) << "share records left unreleased";
    }
};

TEST_F(NotAnsweredNewFolderTest, FailsTheApplyNamingTheFolder)
{
    const std::string before = testsupport::readFile(confPath());
    Json::Value newList = stored_;
    newList.append(folderEntry("/docs/b"));
    newList.append(folderEntry("/films/g"));

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList, listOf(folderEntry("/docs/b"))), 1);

    EXPECT_EQ(testsupport::readFile(confPath()), before);
    EXPECT_THAT(testsupport::syslogTexts(),
                ElementsAre("indexutils:466 cannot check the folder of /films/g now, "
                            "reason=VELKShareGet gave no usable answer",
                            "indexutils:473 IndexFolderActionConfSave failed."));
    EXPECT_THAT(
        testsupport::eventsStartingWith({"DORVUExec", "VELKShareSet", "DORVUProcSignalByPidFile"}),
        IsEmpty());
    EXPECT_THAT(testsupport::listDir(rooted("/usr/velk/etc")),
                ::testing::Each(::testing::Not(::testing::HasSubstr(".owed"))));
}

// ---- The database cannot be opened to tell ---------------------------------

class UnusableShareDatabaseTest : public ::testing::Test, protected ShareServiceFixture {
protected:
    void SetUp() override
    {
        setUpDevice();
        for (const char* name : {"docs", "films", "pics"}) {
            addShare(name);
        }
    }

    void TearDown() override
    {
        EXPECT_EQ(fakeplatform::liveRecords(), 0) << "share records left unreleased";
    }
};

TEST_F(UnusableShareDatabaseTest, FailsTheApplyAndChangesNothing)
{
    fakeplatform::failShareGet("films");
    fakeplatform::failShareDBOpen(0x2A);
    const std::string before = testsupport::readFile(confPath());
    Json::Value newList = stored_;
    newList.append(folderEntry("/docs/b"));

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList, listOf(folderEntry("/docs/b"))), 1);

    EXPECT_EQ(testsupport::readFile(confPath()), before);
    EXPECT_THAT(testsupport::syslogTexts(),
                ElementsAre("indexutils:409 [2A]VELKShareDBOpenFile failed",
                            "indexutils:473 IndexFolderActionConfSave failed."));
    EXPECT_THAT(
        testsupport::eventsStartingWith({"DORVUExec", "VELKShareSet", "DORVUProcSignalByPidFile"}),
        IsEmpty());
    EXPECT_EQ(countStartingWith(testsupport::events(), "VELKShareDBOpen"), 1u);
    for (const char* share : {"docs", "films", "pics"}) {
        EXPECT_EQ(fakeplatform::shareStatus(share), kBit) << share;
    }
    EXPECT_THAT(testsupport::listDir(rooted("/usr/velk/etc")),
                ::testing::Each(::testing::Not(::testing::HasSubstr(".owed"))));
}

TEST_F(UnusableShareDatabaseTest, IsNotOpenedWhenEveryShareAnswers)
{
    // Nothing to confirm: the apply does not depend on the walk before it
    // stores its list. The share bits, which need the walk, are owed, and
    // the added folder waits for its share's bit.
    fakeplatform::failShareDBOpen(0x2A);
    Json::Value newList = stored_;
    newList.append(folderEntry("/docs/b"));

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList, listOf(folderEntry("/docs/b"))), 0);

    EXPECT_EQ(parseJson(testsupport::readFile(confPath())), newList);
    const auto texts = testsupport::syslogTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "indexutils:409 [2A]VELKShareDBOpenFile failed");
    EXPECT_THAT(texts[1], ::testing::StartsWith("indexutils:481 "));
    EXPECT_EQ(countStartingWith(eventsBeforeTheSignals(), "VELKShareDBOpen"), 0u);
    EXPECT_THAT(testsupport::eventsStartingWith({"DORVUExec"}), IsEmpty());
    EXPECT_TRUE(testsupport::pathExists(rooted("/usr/velk/etc/index_folder.conf.owed")));
}

}  // namespace
