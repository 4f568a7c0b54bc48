// SPDX-License-Identifier: MIT
// The look-up of the entry that governs a folder, over real directories in
// the sandbox and the recording share service.
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::caseName;
using testsupport::parseJson;
using testsupport::rooted;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The share "photo" lives at <sandbox>/vol1/photo and holds:
//   2010/trip/  .hidden/  .../  notes.txt (a file)
//   linked -> <sandbox>/vol1/photo/2010 (a directory of the share)
//   outside -> <sandbox>/elsewhere/dir (a directory of no share)
//   dangling -> nowhere
class FindIndexFolderTest : public testsupport::FakePlatformTest {
protected:
    // A second share, "music", is registered so that the walk over the whole share database has
    // more than one share to visit. A failed assertion in here keeps the test body from running,
    // so no test works on half a tree.
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        fakeplatform::addShare("photo", rooted("/vol1/photo"));
        fakeplatform::addShare("music", rooted("/vol1/music"));
        for (const char* dir : {"/vol1/photo/2010/trip", "/vol1/photo/.hidden", "/vol1/photo/...",
                                "/vol1/music", "/elsewhere/dir"}) {
            testsupport::makeDirs(rooted(dir));
        }
        testsupport::writeFile(rooted("/vol1/photo/notes.txt"), "not a folder");
        ASSERT_EQ(symlink(rooted("/vol1/photo/2010").c_str(), rooted("/vol1/photo/linked").c_str()),
                  0);
        // The link itself lies in the share while its target lies below neither registered share.
        // This tells a check of the real location from one of the spelling.
        ASSERT_EQ(symlink(rooted("/elsewhere/dir").c_str(), rooted("/vol1/photo/outside").c_str()),
                  0);
        ASSERT_EQ(symlink(rooted("/nowhere").c_str(), rooted("/vol1/photo/dangling").c_str()), 0);
    }

    // FindIndexFolderByPath with a found pointer that starts at a sentinel,
    // so that a write shows.
    int find(const Json::Value& list, const char* path)
    {
        // Set again on every call, so a test that calls several times judges each result by
        // itself. The return value is 1 for an entry found, 0 for a folder that no entry covers,
        // and -1 for a failure.
        found_ = &sentinel_;
        return FindIndexFolderByPath(list, path, &found_);
    }

    // Compares addresses, not values: a pointer that was set to null counts as touched too.
    bool foundUntouched() const { return found_ == &sentinel_; }

    // Owned by the fixture, so its address stays valid for the whole test and cannot be that of an
    // element in a list under test.
    const Json::Value sentinel_{"sentinel"};
    const Json::Value* found_ = nullptr;
};

// ---- Existing folders: which entry wins --------------------------------------

struct CoveringCase {
    const char* label;
    const char* list;
    const char* path;
    int result;
    // Not looked at for any other result; those cases just write 0.
    int chosen;  // index in the list when result is 1
};

// An entry covers a path that equals it or goes on with "/" right after it. "/phot" does not cover
// "/photo/2010/trip", where an "o" follows. "/photo/" covers "/photo//2010", where the next
// character is "/", but not "/photo/2010/trip", where it is "2". Among covering entries the
// longest wins, "/photo/2010" with 11 characters over "/photo" with 6, and the first one in a tie.
const CoveringCase kCoveringCases[] = {
    {"deepest wins", R"([{"path": "/photo"}, {"path": "/photo/2010"}])", "/photo/2010/trip", 1, 1},
    {"deepest wins although listed first", R"([{"path": "/photo/2010"}, {"path": "/photo"}])",
     "/photo/2010/trip", 1, 0},
    {"first of equal length wins",
     R"([{"path": "/photo", "name": "a"}, {"path": "/photo", "name": "b"}])", "/photo/2010", 1, 0},
    {"equal path", R"([{"path": "/photo"}])", "/photo", 1, 0},
    {"deeper entry does not cover its parent", R"([{"path": "/photo/2010"}])", "/photo", 0, 0},
    {"whole components only", R"([{"path": "/photos"}, {"path": "/phot"}])", "/photo/2010/trip", 0,
     0},
    {"trailing slash entry covers no plain subpath", R"([{"path": "/photo/"}])", "/photo/2010/trip",
     0, 0},
    {"trailing slash entry covers the same spelling", R"([{"path": "/photo/"}])", "/photo/", 1, 0},
    {"trailing slash entry covers a double slash", R"([{"path": "/photo/"}])", "/photo//2010", 1,
     0},
    {"plain entry covers a path with trailing slash", R"([{"path": "/photo"}])", "/photo/2010/", 1,
     0},
    {"comparison is case sensitive", R"([{"path": "/Photo"}])", "/photo/2010", 0, 0},
    {"other members play no part",
     R"([{"path": "/photo", "default": false, "photo": false, "music": false,
          "video": false}])",
     "/photo/2010", 1, 0},
    {"disk path entry covers no share path", R"([{"path": "/vol1/photo"}])", "/photo/2010", 0, 0},
    {"empty entry path is never chosen", R"([{"path": ""}])", "/photo", 0, 0},
    {"empty entry path before a covering one", R"([{"path": ""}, {"path": "/photo"}])", "/photo", 1,
     1},
    {"missing entry path is never chosen", R"([{"name": "x"}])", "/photo", 0, 0},
    {"entry paths that are not strings are never chosen",
     R"([{"path": 5}, {"path": ["/photo"]}, {"path": null}, {"path": {"p": "/photo"}},
         {"path": true}, {"path": "/photo"}])",
     "/photo/2010", 1, 5},
    {"entries that are not objects are never chosen",
     R"(["/photo", null, 7, [{"path": "/photo"}], {"path": "/photo/2010"}])", "/photo/2010/trip", 1,
     4},
    {"empty list", "[]", "/photo/2010", 0, 0},
    {"null list", "null", "/photo/2010", 0, 0},
    {"hidden folder", R"([{"path": "/photo"}])", "/photo/.hidden", 1, 0},
    {"three dots are a plain name", R"([{"path": "/photo/..."}])", "/photo/...", 1, 0},
    {"link to a directory counts as a directory", R"([{"path": "/photo/linked"}])", "/photo/linked",
     1, 0},
};

class CoveringTable : public FindIndexFolderTest,
                      public ::testing::WithParamInterface<CoveringCase> {};

TEST_P(CoveringTable, ChoosesTheDeepestCoveringEntry)
{
    const CoveringCase& c = GetParam();
    // Has to stay alive until the checks are done, because a found pointer leads into this very
    // list.
    const Json::Value list = parseJson(c.list);

    EXPECT_EQ(find(list, c.path), c.result);
    if (c.result == 1) {
        // The pointer designates the entry inside the caller's list.
        EXPECT_EQ(found_, &list[c.chosen]);
    } else {
        // On 0 the caller's pointer keeps its old value, so a caller must look at the result
        // before using it.
        EXPECT_TRUE(foundUntouched());
    }
    // The same pair is expected for every case, the empty and the null list included: the folder
    // is checked even when no entry could cover it, and the share record obtained for that is
    // released.
    EXPECT_THAT(testsupport::events(),
                ElementsAre("VELKShareGet photo -> 0", "VELKShareFree photo"));
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lists, CoveringTable, ::testing::ValuesIn(kCoveringCases),
                         [](const auto& info) { return caseName(info.param.label); });

// ---- Folders that are not existing directories ---------------------------------

struct MissingCase {
    const char* label;
    const char* path;
    // The complete record of share service calls, in order.
    std::vector<std::string> events;
};

// The first three paths and "outside" name a share the service knows, so its record is released.
// For an unknown share only the failed request appears, with no release. The last three cases show
// that the first component is taken as the share name exactly as spelled.
const MissingCase kMissingCases[] = {
    {"missing folder", "/photo/2011", {"VELKShareGet photo -> 0", "VELKShareFree photo"}},
    {"regular file", "/photo/notes.txt", {"VELKShareGet photo -> 0", "VELKShareFree photo"}},
    {"dangling link", "/photo/dangling", {"VELKShareGet photo -> 0", "VELKShareFree photo"}},
    // Not below the share's own location: every share of the database is
    // asked before the folder counts as outside them all.
    {"link leading out of every share",
     "/photo/outside",
     {"VELKShareGet photo -> 0", "VELKShareFree photo", "VELKShareDBOpen -> ok",
      "VELKShareDBCursorGet -> photo", "VELKShareDBCursorGet -> music",
      "VELKShareDBCursorGet -> end", "VELKShareDBClose", "VELKShareFree music"}},
    {"unknown share", "/docs/x", {"VELKShareGet docs -> -1"}},
    {"share name is case sensitive", "/Photo/2010", {"VELKShareGet Photo -> -1"}},
    {"disk path instead of a share path", "/vol1/photo/2010/trip", {"VELKShareGet vol1 -> -1"}},
};

class MissingFolderTable : public FindIndexFolderTest,
                           public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFolderTable, FailsEvenWhenAnEntryCoversIt)
{
    // There is an entry for the first component of each path in the table, so by spelling alone
    // each look-up would find one. The -1 can thus only come from the check of the folder, and it
    // differs from the 0 of an existing folder that is not covered.
    const Json::Value list =
        parseJson(R"([{"path": "/photo"}, {"path": "/docs"}, {"path": "/Photo"},
                      {"path": "/vol1"}])");
    EXPECT_EQ(find(list, GetParam().path), -1);
    EXPECT_TRUE(foundUntouched());
    EXPECT_EQ(testsupport::events(), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(Paths, MissingFolderTable, ::testing::ValuesIn(kMissingCases),
                         [](const auto& info) { return caseName(info.param.label); });

// Here the service reports failure and a release is still expected, unlike the unknown share in
// the table above, where the failed request stands alone.
TEST_F(FindIndexFolderTest, RecordOfAFailedLookUpIsReleased)
{
    fakeplatform::failShareGet("broken", true);
    const Json::Value list = parseJson(R"([{"path": "/broken"}])");
    EXPECT_EQ(find(list, "/broken"), -1);
    EXPECT_TRUE(foundUntouched());
    EXPECT_THAT(testsupport::events(),
                ElementsAre("VELKShareGet broken -> -1", "VELKShareFree broken"));
}

// ---- Through a link into another share --------------------------------------

// Only a folder whose real path leaves its own share needs the other shares:
// the share database is walked for it once, and a database that cannot be
// opened makes the folder one that cannot be found, without a word.
TEST_F(FindIndexFolderTest, ALinkIntoAnotherShareWalksTheDatabaseOnceAndLogsNothing)
{
    ASSERT_EQ(symlink(rooted("/vol1/music").c_str(), rooted("/vol1/photo/tunes").c_str()), 0);
    const Json::Value list = parseJson(R"([{"path": "/photo"}])");
    const auto walks = [] { return testsupport::eventsStartingWith({"VELKShareDBOpen"}); };

    EXPECT_EQ(find(list, "/photo/tunes"), 1);
    EXPECT_EQ(found_, &list[0]);
    EXPECT_THAT(walks(), ElementsAre("VELKShareDBOpen -> ok"));

    testsupport::clearEvents();
    fakeplatform::failShareDBOpen(0x2A);
    EXPECT_EQ(find(list, "/photo/tunes"), -1);
    EXPECT_TRUE(foundUntouched());
    EXPECT_THAT(walks(), ElementsAre("VELKShareDBOpen -> null"));
    EXPECT_THAT(testsupport::eventsStartingWith({"syslog"}), IsEmpty());

    // A folder below the link that is missing is asked about the same way.
    testsupport::clearEvents();
    EXPECT_EQ(find(list, "/photo/tunes/nosuch"), -1);
    EXPECT_THAT(walks(), ElementsAre("VELKShareDBOpen -> null"));
    EXPECT_THAT(testsupport::eventsStartingWith({"syslog"}), IsEmpty());
}

// ---- Paths refused before any look-up --------------------------------------------

struct RefusedCase {
    const char* label;
    const char* path;
};

// Apart from the empty path, each of these has a "." or ".." component, and that alone is enough,
// wherever the path leads: "/photo/./2010" would name an existing folder of the share. Names that
// merely begin with dots, such as ".hidden" and "...", are accepted in the covering table.
const RefusedCase kRefusedCases[] = {
    {"empty path", ""},
    {"parent of the share", "/photo/.."},
    {"into another share", "/photo/../music"},
    {"dot inside", "/photo/./2010"},
    {"dot at the end", "/photo/2010/."},
    {"dot dot at the end", "/photo/2010/.."},
    {"dot as share name", "/./photo"},
    {"dot dot as share name", "/../photo"},
    {"only a dot", "/."},
    {"only a dot dot", "/.."},
    {"relative dot", "."},
    {"relative dot dot", ".."},
    {"out and back in", "/photo/.././photo"},
};

class RefusedPathTable : public FindIndexFolderTest,
                         public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPathTable, FailsWithoutLookingUpTheShare)
{
    // "/photo/.." would reach <sandbox>/vol1, an existing directory outside
    // the share, and "/photo/../music" another share.
    const Json::Value list = parseJson(R"([{"path": "/photo"}, {"path": "/"}])");
    int result = 0;
    // Some of these paths, such as "" and ".", hold no share name at all. They have to end in the
    // ordinary failure result and not in an exception.
    ASSERT_NO_THROW(result = find(list, GetParam().path));
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(foundUntouched());
    EXPECT_THAT(testsupport::events(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Paths, RefusedPathTable, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return caseName(info.param.label); });

TEST_F(FindIndexFolderTest, NullArgumentsFailWithoutLookingUpTheShare)
{
    const Json::Value list = parseJson(R"([{"path": "/photo"}])");
    EXPECT_EQ(find(list, nullptr), -1);
    EXPECT_TRUE(foundUntouched());
    // Called directly because find() always passes a valid place for the result. With none given
    // the call fails, even though the folder exists and the entry covers it.
    EXPECT_EQ(FindIndexFolderByPath(list, "/photo", nullptr), -1);
    EXPECT_THAT(testsupport::events(), IsEmpty());
}

// A single entry or a scalar in place of the list: "not covered" would be a
// wrong answer, so the call fails, before any look-up.
TEST_F(FindIndexFolderTest, AValueThatIsNoListFailsWithoutLookingUpTheShare)
{
    // Null is missing here on purpose: it counts as an empty list and gives 0, as the covering
    // table shows.
    for (const char* text : {R"({"path": "/photo"})", R"("/photo")", "7", "true"}) {
        EXPECT_EQ(find(parseJson(text), "/photo/2010"), -1) << text;
        EXPECT_TRUE(foundUntouched()) << text;
    }
    EXPECT_THAT(testsupport::events(), IsEmpty());
}

// ---- One look-up per call ------------------------------------------------------

TEST_F(FindIndexFolderTest, OneLookUpPerCallWhateverTheListSize)
{
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < 500; ++i) {
        Json::Value entry;
        // Even indexes hold "/photo" and odd ones "/photo/2010", so all 500 entries cover the
        // folder and 250 of them tie for the deepest. The first of these is at index 1, the one
        // expected below.
        entry["path"] = i % 2 == 0 ? "/photo" : "/photo/2010";
        list.append(entry);
    }
    for (int call = 0; call < 3; ++call) {
        // Cleared for each round, so the events checked belong to one call: a single request and
        // release for 500 covering entries, not one for each entry.
        testsupport::clearEvents();
        EXPECT_EQ(find(list, "/photo/2010/trip"), 1);
        EXPECT_EQ(found_, &list[1]);
        // Nothing is remembered from the call before.
        EXPECT_THAT(testsupport::events(),
                    ElementsAre("VELKShareGet photo -> 0", "VELKShareFree photo"));
    }
}

TEST_F(FindIndexFolderTest, FolderRemovedBetweenCallsIsNoticed)
{
    const Json::Value list = parseJson(R"([{"path": "/photo/2010"}])");
    EXPECT_EQ(find(list, "/photo/2010/trip"), 1);
    // Only the folder asked for goes. The list and the entry's own folder "/photo/2010" stay as
    // they were, so the change from 1 to -1 comes from looking at the directory anew.
    testsupport::removeTree(rooted("/vol1/photo/2010/trip"));
    EXPECT_EQ(find(list, "/photo/2010/trip"), -1);
    EXPECT_TRUE(foundUntouched());
}

}  // namespace
