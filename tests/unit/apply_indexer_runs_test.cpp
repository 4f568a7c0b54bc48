// SPDX-License-Identifier: MIT
// Handing folders to the indexer tool: the exact command lines, their order,
// and one look-up per share for a whole list, its record released at once.
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using fakeplatform::reindexEvents;
using testsupport::operator+;
using testsupport::parseJson;
using testsupport::pathList;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Log = std::vector<std::string>;

// No folder needs to exist: the tool is handed every folder of a known share.
class ReindexFoldersTest : public testsupport::FakePlatformTest {
protected:
    // The locations are plain text to these tests, and the base class has to be set up before
    // shares are added.
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        fakeplatform::addShare("docs", "/vol1/docs");
        // The trailing slash is deliberate: "/media/m" must become "/vol2/media/m" without a
        // doubled slash, while "/media" alone gives the location as it stands.
        fakeplatform::addShare("media", "/vol2/media/");
        fakeplatform::addShare("films", "/vol3/films");
    }

    // Returns share look-ups, releases and tool runs in one log, so that tests can check their
    // order relative to each other. The copy taken first shows whether ReindexFolders() altered
    // its argument.
    Log reindex(Json::Value list)
    {
        const Json::Value before = list;
        IndexFolderAction action;
        EXPECT_NO_THROW(action.ReindexFolders(list));
        EXPECT_EQ(list, before) << "the list is not changed";
        return testsupport::eventsStartingWith({"VELKShare", "DORVUExec"});
    }
};

TEST_F(ReindexFoldersTest, RunsEachFolderInListOrderLookingEachShareUpOnce)
{
    // "docs" and "media" come back after other shares, yet cost no second look-up. Their records
    // are released before the first run, so the location must be kept apart from the record.
    // "films" is looked up only when its entry is reached, after the run for "/docs/2011".
    const Log log =
        reindex(pathList({"/docs/2010/trip", "/media/m", "/docs/2011", "/films", "/media/n"}));

    EXPECT_THAT(log,
                ElementsAreArray(Log{"VELKShareGet docs -> 0", "VELKShareFree docs"} +
                                 reindexEvents("/vol1/docs/2010/trip") +
                                 Log{"VELKShareGet media -> 0", "VELKShareFree media"} +
                                 reindexEvents("/vol2/media/m") + reindexEvents("/vol1/docs/2011") +
                                 Log{"VELKShareGet films -> 0", "VELKShareFree films"} +
                                 reindexEvents("/vol3/films") + reindexEvents("/vol2/media/n")));
}

struct DiskPathCase {
    const char* path;
    const char* diskPath;
};

// The suite below has no name generator, so its tests are numbered; this shows which path a number
// belongs to.
void PrintTo(const DiskPathCase& c, std::ostream* out)
{
    *out << c.path;
}

// Slashes right after the share name collapse, so "/docs//a" gives "/vol1/docs/a" and "/docs/"
// gives the bare location, but a slash at the end of a longer path stays, as in "/docs/a/". The
// space and the UTF-8 bytes pass through unchanged.
const DiskPathCase kDiskPathCases[] = {
    {"/docs", "/vol1/docs"},
    {"/docs/", "/vol1/docs"},
    {"/docs/a/", "/vol1/docs/a/"},
    {"/docs//a", "/vol1/docs/a"},
    {"/media/m", "/vol2/media/m"},
    {"/media", "/vol2/media/"},
    {"/docs/sp ace/\xc3\xa9t\xc3\xa9", "/vol1/docs/sp ace/\xc3\xa9t\xc3\xa9"},
};

class ReindexDiskPathTest : public ReindexFoldersTest,
                            public ::testing::WithParamInterface<DiskPathCase> {};

TEST_P(ReindexDiskPathTest, HandsTheJoinedDiskPathToBothRuns)
{
    const Log log = reindex(pathList({GetParam().path}));
    EXPECT_THAT(testsupport::eventsStartingWith({"DORVUExec"}),
                ElementsAreArray(reindexEvents(GetParam().diskPath)));
    // One look-up, one release and two tool runs; anything more would be a repeated or stray call.
    EXPECT_EQ(log.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(ReindexFolders, ReindexDiskPathTest, ::testing::ValuesIn(kDiskPathCases));

// Both failing shares return -1, but only "broken" leaves a record, so only it is released. The
// entry after them must still run.
TEST_F(ReindexFoldersTest, SkipsUnknownSharesAndGoesOn)
{
    fakeplatform::failShareGet("broken", /*setRecordAnyway=*/true);
    const Log log = reindex(pathList({"/docs/a", "/nosuch/x", "/broken/y", "/media/m"}));

    EXPECT_THAT(log, ElementsAreArray(Log{"VELKShareGet docs -> 0", "VELKShareFree docs"} +
                                      reindexEvents("/vol1/docs/a") +
                                      Log{"VELKShareGet nosuch -> -1", "VELKShareGet broken -> -1",
                                          "VELKShareFree broken", "VELKShareGet media -> 0",
                                          "VELKShareFree media"} +
                                      reindexEvents("/vol2/media/m")));
}

// With the failing share last in the list, no later look-up can trigger the release, so it has to
// happen by the end of the call.
TEST_F(ReindexFoldersTest, ReleasesARecordThatAFailedLastLookUpLeft)
{
    fakeplatform::failShareGet("broken", /*setRecordAnyway=*/true);
    const Log log = reindex(pathList({"/docs/a", "/broken/y"}));
    EXPECT_EQ(log.back(), "VELKShareFree broken");
}

// Only look-ups are shared between entries; the runs are not merged, so one path listed twice
// gives two full sets of runs.
TEST_F(ReindexFoldersTest, DuplicatesAreRunAgain)
{
    reindex(pathList({"/docs/a", "/docs/a"}));
    EXPECT_THAT(testsupport::eventsStartingWith({"DORVUExec"}),
                ElementsAreArray(reindexEvents("/vol1/docs/a") + reindexEvents("/vol1/docs/a")));
}

TEST_F(ReindexFoldersTest, EmptyAndNonArrayListsRunNothing)
{
    for (const char* text : {"null", "[]", R"({"path": "/docs/a"})", R"("/docs/a")"}) {
        fakeplatform::reset();
        // Added again because the reset drops the shares. With "docs" known, a lone object or
        // string wrongly taken as an entry would lead to a run and be noticed.
        fakeplatform::addShare("docs", "/vol1/docs");
        EXPECT_THAT(reindex(parseJson(text)), IsEmpty()) << text;
    }
}

TEST_F(ReindexFoldersTest, RefusedAndMalformedEntriesAreSkippedWithoutALookUp)
{
    Json::Value list = parseJson(R"([
        null, 7, "/docs/a", [], {}, {"path": ""}, {"path": 5}, {"path": ["/docs/a"]},
        {"path": "/docs/.."}, {"path": "/docs/../../etc"}, {"path": "/docs/./a"},
        {"path": "/docs/a", "tag": 1}, {"path": "/media/.", "tag": 2}, {"path": "/media/m"}
    ])");
    // The 14 bytes include the NUL and the "/../.." after it. Cut at the NUL, the path would read
    // "/docs/a" and add another set of runs at the end of the log.
    Json::Value withNul;
    withNul["path"] = std::string("/docs/a\0/../..", 14);
    list.append(withNul);

    const Log log = reindex(list);

    EXPECT_THAT(log, ElementsAreArray(Log{"VELKShareGet docs -> 0", "VELKShareFree docs"} +
                                      reindexEvents("/vol1/docs/a") +
                                      Log{"VELKShareGet media -> 0", "VELKShareFree media"} +
                                      reindexEvents("/vol2/media/m")));
}

}  // namespace
