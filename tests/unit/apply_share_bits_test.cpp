// SPDX-License-Identifier: MIT
// Keeping each share's index folder bit (0x20 of its status) in step with the
// new list: which shares are stored, with what status, and the messages of
// the failures.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::syslogTexts;
using testsupport::parseJson;
using testsupport::pathList;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Runs ModifyShareStatus against a fake share database and checks the platform calls it makes.
// Each test registers its shares and any forced failure first, passes a list through modify(),
// then compares the recorded events and the resulting statuses. Events are matched as a full
// ordered list, so an extra, missing or reordered call among the selected ones fails the test.
// Shares and events live in the fake platform rather than in the fixture, so a test that calls
// modify() repeatedly has to clear or reset them in between.
class ShareIndexFlagTest : public testsupport::FakePlatformTest {
protected:
    void modify(const Json::Value& newFolders)
    {
        IndexFolderAction action;
        action.newFolders = newFolders;
        EXPECT_NO_THROW(action.ModifyShareStatus());
        // Catches silent edits as well as obvious ones: jsoncpp's non-const operator[] adds a null
        // member when the key is absent, so a careless lookup would turn an entry {} into {"path":
        // null}.
        EXPECT_EQ(action.newFolders, newFolders) << "the new list is only read";
    }

    static std::vector<std::string> stores()
    {
        // Failed attempts are included too; they end in "-> -1" instead of "-> 0".
        return testsupport::eventsStartingWith({"VELKShareSet"});
    }
};

struct FlagCase {
    const char* share;
    uint32_t statusBefore;
    std::vector<std::string> paths;
    // The event text holds the share, the complete new status in hex and the result of the call.
    const char* store;  // the expected VELKShareSet event, or nullptr for none
    uint32_t statusAfter;
};

// Must stay in the namespace of FlagCase, because googletest finds it by argument-dependent lookup
// and would otherwise fall back to its own generic output for the parameter.
void PrintTo(const FlagCase& c, std::ostream* out)
{
    *out << "share " << c.share << ", status 0x" << std::hex << c.statusBefore << std::dec << ", "
         << c.paths.size() << " paths";
}

// Setting the bit is an OR, 0x05 | 0x20 = 0x25, and clearing it masks it out, 0x25 & ~0x20 = 0x05.
// A row without a store must have equal statuses before and after. The first path component is
// compared whole: "/docsx/a" and "/doc/a" miss docs, and "//docs" misses because its first
// component is empty.
const FlagCase kFlagCases[] = {
    // The four fixed shares keep their bit in any letter case.
    {"photo", 0x20, {}, nullptr, 0x20},
    {"Photo", 0x20, {}, nullptr, 0x20},
    {"MUSIC", 0x00, {"/MUSIC/a"}, nullptr, 0x00},
    {"music", 0x20, {"/video/a"}, nullptr, 0x20},
    {"Video", 0x20, {}, nullptr, 0x20},
    {"vIDEO", 0x00, {"/vIDEO"}, nullptr, 0x00},
    {"homes", 0x00, {"/homes/user"}, nullptr, 0x00},
    {"HoMeS", 0x20, {}, nullptr, 0x20},
    // Names that only start like them are ordinary shares.
    {"photos", 0x20, {}, "VELKShareSet photos 0x0 -> 0", 0x00},
    {"homes2", 0x00, {"/homes2"}, "VELKShareSet homes2 0x20 -> 0", 0x20},
    {"xmusic", 0x00, {"/xmusic/a"}, "VELKShareSet xmusic 0x20 -> 0", 0x20},
    // The share that holds an entry is named by the path byte for byte.
    {"Media", 0x20, {"/media/trip"}, "VELKShareSet Media 0x0 -> 0", 0x00},
    {"docs", 0x00, {"/docs"}, "VELKShareSet docs 0x20 -> 0", 0x20},
    {"docs", 0x00, {"/docs/"}, "VELKShareSet docs 0x20 -> 0", 0x20},
    {"docs", 0x00, {"/other/docs", "/docs/a/b"}, "VELKShareSet docs 0x20 -> 0", 0x20},
    {"docs", 0x20, {"/docsx/a", "/doc/a", "//docs"}, "VELKShareSet docs 0x0 -> 0", 0x00},
    // Only bit 0x20 changes, and only a change is stored.
    {"docs", 0x05, {"/docs/a"}, "VELKShareSet docs 0x25 -> 0", 0x25},
    {"docs", 0x25, {}, "VELKShareSet docs 0x5 -> 0", 0x05},
    {"docs", 0xFFFFFFDF, {"/docs/a"}, "VELKShareSet docs 0xFFFFFFFF -> 0", 0xFFFFFFFF},
    {"docs", 0xFFFFFFFF, {"/other"}, "VELKShareSet docs 0xFFFFFFDF -> 0", 0xFFFFFFDF},
    {"docs", 0x25, {"/docs/a"}, nullptr, 0x25},
    {"docs", 0x05, {"/other/a"}, nullptr, 0x05},
    {"docs", 0x00, {}, nullptr, 0x00},
    {"docs", 0x20, {"/docs/a", "/docs/b", "/docs"}, nullptr, 0x20},
    {"docs", 0x00, {"/docs/a", "/docs/b", "/docs"}, "VELKShareSet docs 0x20 -> 0", 0x20},
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class ShareIndexFlagCaseTest : public ShareIndexFlagTest,
                               public ::testing::WithParamInterface<FlagCase> {};

TEST_P(ShareIndexFlagCaseTest, StoresTheBitOnlyWhenItChanges)
{
    const FlagCase& c = GetParam();
    // The location never matches the share name, so a row such as docs with "/docs/a" passes only
    // if shares are matched by name.
    fakeplatform::addShare(c.share, "/vol1/share", c.statusBefore);

    modify(pathList(c.paths));

    // The status check below cannot replace this one: storing an unchanged value would leave the
    // status right but still be an unwanted store.
    if (c.store == nullptr) {
        EXPECT_THAT(stores(), IsEmpty());
    } else {
        EXPECT_THAT(stores(), ElementsAre(c.store));
    }
    EXPECT_EQ(fakeplatform::shareStatus(c.share), c.statusAfter);
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

// Cases are named by their index in the table, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(ShareIndexFlag, ShareIndexFlagCaseTest, ::testing::ValuesIn(kFlagCases));

// The walk only reads; once its cursor is closed, each share to be stored is
// fetched afresh, with a record of its own: only bit 0x20 of what the
// service holds then changes.
TEST_F(ShareIndexFlagTest, WalksEveryShareClosesTheDatabaseThenStoresEachShareAfresh)
{
    // One share per outcome: docs gains the bit, Photo is fixed and ignored although listed, old
    // drops from 0x21 to 0x1, and films is already right.
    fakeplatform::addShare("docs", "/vol1/docs", 0x00);
    fakeplatform::addShare("Photo", "/vol1/photo", 0x00);
    fakeplatform::addShare("old", "/vol1/old", 0x21);
    fakeplatform::addShare("films", "/vol2/films", 0x20);

    // The list order differs from the database order; the stores are expected in the order of the
    // walk.
    modify(pathList({"/films/a", "/docs/x", "/Photo/y"}));

    // The release of films right after the close is that of the walk's record, which last held
    // films. After it, each stored share has its own get, set and free.
    EXPECT_THAT(
        testsupport::eventsStartingWith({"VELKShare"}),
        ElementsAre("VELKShareDBOpen -> ok", "VELKShareDBCursorGet -> docs",
                    "VELKShareDBCursorGet -> Photo", "VELKShareDBCursorGet -> old",
                    "VELKShareDBCursorGet -> films", "VELKShareDBCursorGet -> end",
                    "VELKShareDBClose", "VELKShareFree films", "VELKShareGet docs -> 0",
                    "VELKShareSet docs 0x20 -> 0", "VELKShareFree docs", "VELKShareGet old -> 0",
                    "VELKShareSet old 0x1 -> 0", "VELKShareFree old"));
}

TEST_F(ShareIndexFlagTest, EmptyListClearsTheBitOfEveryOrdinaryShare)
{
    fakeplatform::addShare("a", "/v/a", 0x20);
    fakeplatform::addShare("b", "/v/b", 0x00);
    fakeplatform::addShare("video", "/v/video", 0x20);
    // 0x30 loses only 0x20, which leaves 0x10.
    fakeplatform::addShare("c", "/v/c", 0x30);

    modify(Json::Value(Json::arrayValue));

    EXPECT_THAT(stores(), ElementsAre("VELKShareSet a 0x0 -> 0", "VELKShareSet c 0x10 -> 0"));
    EXPECT_EQ(fakeplatform::shareStatus("video"), 0x20u);
}

TEST_F(ShareIndexFlagTest, ASecondCallWithTheSameListStoresNothing)
{
    fakeplatform::addShare("a", "/v/a", 0x20);
    fakeplatform::addShare("b", "/v/b", 0x00);
    const Json::Value list = pathList({"/b/x"});

    modify(list);
    EXPECT_THAT(stores(), ElementsAre("VELKShareSet a 0x0 -> 0", "VELKShareSet b 0x20 -> 0"));

    // Without this the two stores of the first call would still be listed and hide whether the
    // second call added more.
    testsupport::clearEvents();
    modify(list);
    EXPECT_THAT(stores(), IsEmpty());
}

TEST_F(ShareIndexFlagTest, FailedDatabaseOpenLogsOnceAndChangesNothing)
{
    fakeplatform::addShare("a", "/v/a", 0x20);
    fakeplatform::failShareDBOpen(0x1F);

    modify(pathList({}));

    EXPECT_THAT(syslogTexts(), ElementsAre("indexutils:409 [1F]VELKShareDBOpenFile failed"));
    // After a failed open there is no cursor read, close or release.
    EXPECT_THAT(testsupport::eventsStartingWith({"VELKShare"}),
                ElementsAre("VELKShareDBOpen -> null"));
    EXPECT_EQ(fakeplatform::shareStatus("a"), 0x20u);
}

TEST_F(ShareIndexFlagTest, FailedStoresAreLoggedWithTheirBranchAndTheWalkGoesOn)
{
    // setme fails while gaining the bit and clearme while losing it (0x24 to 0x4), so both
    // branches log; their messages differ in the number after "indexutils:".
    fakeplatform::addShare("setme", "/v/setme", 0x00);
    fakeplatform::addShare("clearme", "/v/clearme", 0x24);
    fakeplatform::addShare("after", "/v/after", 0x00);
    fakeplatform::failShareSet("setme", 0xABC);
    fakeplatform::failShareSet("clearme", 0x7);

    modify(pathList({"/setme/a", "/after/b"}));

    // Selecting three kinds of event together pins their order: the error code is read after the
    // failed store and before the message that prints it.
    EXPECT_THAT(testsupport::eventsStartingWith({"VELKShareSet", "DORVUErrGet", "syslog"}),
                ElementsAre("VELKShareSet setme 0x20 -> -1", "DORVUErrGet -> 0xABC",
                            "syslog 3 indexutils:435 VELKShareSet failed[ABC]",
                            "VELKShareSet clearme 0x4 -> -1", "DORVUErrGet -> 0x7",
                            "syslog 3 indexutils:447 VELKShareSet failed[7]",
                            "VELKShareSet after 0x20 -> 0"));
    EXPECT_EQ(fakeplatform::shareStatus("setme"), 0x00u);
    EXPECT_EQ(fakeplatform::shareStatus("clearme"), 0x24u);
    EXPECT_EQ(fakeplatform::shareStatus("after"), 0x20u);
}

// A share is fetched afresh right before its store; when that fails the
// share is not stored from the walk's old record, the failure is logged, and
// the walk goes on.
TEST_F(ShareIndexFlagTest, AShareThatCannotBeFetchedAgainIsLoggedAndLeftAlone)
{
    fakeplatform::addShare("unfetchable", "/v/unfetchable", 0x01);
    fakeplatform::addShare("after", "/v/after", 0x00);
    fakeplatform::failShareGet("unfetchable", /*setRecordAnyway=*/true);

    modify(pathList({"/unfetchable/a", "/after/b"}));

    // A store from the walk's record would appear here as unfetchable with 0x21.
    EXPECT_THAT(stores(), ElementsAre("VELKShareSet after 0x20 -> 0"));
    const auto lines = testsupport::syslogLines();
    // Has to be an ASSERT, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 is a prefix test; the error code after the bracket is left open.
    EXPECT_EQ(lines[0].text.rfind("indexutils:428 VELKShareGet(unfetchable) failed[", 0), 0u)
        << lines[0].text;
    EXPECT_EQ(fakeplatform::shareStatus("unfetchable"), 0x01u);
}

TEST_F(ShareIndexFlagTest, EntriesWithoutAStringPathHoldNoShare)
{
    fakeplatform::addShare("a", "/v/a", 0x00);
    fakeplatform::addShare("b", "/v/b", 0x20);
    fakeplatform::addShare("n", "/v/n", 0x00);

    // Only the last entry counts, so a gains the bit and b loses it despite three mentions of
    // "/b". jsoncpp throws when an array or object is read as a string, so modify() also proves
    // that such entries are handled without an exception.
    modify(parseJson(R"([null, 5, "/b/x", {}, {"path": ""}, {"path": 7}, {"path": ["/b"]},
                         {"path": {"p": "/b"}}, {"path": "/a/x"}])"));

    EXPECT_THAT(stores(), ElementsAre("VELKShareSet a 0x20 -> 0", "VELKShareSet b 0x0 -> 0"));
}

TEST_F(ShareIndexFlagTest, ANewListThatIsNoArrayHoldsNoShare)
{
    for (const char* text : {"null", R"({"path": "/a/x"})", R"("/a/x")"}) {
        // Each round needs a clean start: the previous one left its store among the events and a
        // at 0x0.
        fakeplatform::reset();
        fakeplatform::addShare("a", "/v/a", 0x20);
        modify(parseJson(text));
        EXPECT_THAT(stores(), ElementsAre("VELKShareSet a 0x0 -> 0")) << text;
    }
}

TEST_F(ShareIndexFlagTest, AnEmptyShareDatabaseIsClosedWithNothingToRelease)
{
    modify(pathList({"/a/x"}));
    // No VELKShareFree is expected, as the walk never received a record.
    EXPECT_THAT(
        testsupport::eventsStartingWith({"VELKShare"}),
        ElementsAre("VELKShareDBOpen -> ok", "VELKShareDBCursorGet -> end", "VELKShareDBClose"));
}

}  // namespace
