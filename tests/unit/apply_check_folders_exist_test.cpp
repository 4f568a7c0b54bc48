// SPDX-License-Identifier: MIT
// Dropping the entries whose folders are not existing directories, with real
// directories, files and links in the sandbox and the recording share
// service.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::listOf;
using testsupport::parseJson;
using testsupport::rooted;
using testsupport::taggedEntry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The share "docs" lives in /vol1/docs and holds a directory, a regular
// file, a link to the directory and a dangling link. The share "ghost" is
// known to the share service but its location is gone.
class FolderExistenceTest : public testsupport::FakePlatformTest {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        testsupport::makeDirs(rooted("/vol1/docs/a/deep"));
        testsupport::writeFile(rooted("/vol1/docs/file"), "not a folder");
        ASSERT_EQ(symlink(rooted("/vol1/docs/a").c_str(), rooted("/vol1/docs/link").c_str()), 0);
        ASSERT_EQ(symlink(rooted("/vol1/nowhere").c_str(), rooted("/vol1/docs/dangling").c_str()),
                  0);
        fakeplatform::addShare("docs", rooted("/vol1/docs"));
        fakeplatform::addShare("ghost", rooted("/vol9/ghost"));
    }

    std::vector<std::string> lookups() const
    {
        return testsupport::eventsStartingWith({"VELKShareGet", "VELKShareFree"});
    }
};

struct ExistenceCase {
    const char* name;
    std::string path;
    bool kept;
    bool lookedUp;  // false: refused before any share look-up
};

void PrintTo(const ExistenceCase& c, std::ostream* out)
{
    *out << c.name;
}

const ExistenceCase kExistenceCases[] = {
    {"Directory", "/docs/a", true, true},
    {"NestedDirectory", "/docs/a/deep", true, true},
    {"ShareItself", "/docs", true, true},
    {"ShareWithTrailingSlash", "/docs/", true, true},
    {"RepeatedSlashes", "/docs//a", true, true},
    {"LinkToDirectory", "/docs/link", true, true},
    {"RegularFile", "/docs/file", false, true},
    {"DanglingLink", "/docs/dangling", false, true},
    {"MissingFolder", "/docs/missing", false, true},
    {"UnknownShare", "/nosuch/a", false, true},
    {"ShareNameInOtherCase", "/Docs/a", false, true},
    {"ShareLocationGone", "/ghost", false, true},
    // Each of these would reach an existing directory if it were joined.
    {"ParentComponent", "/docs/..", false, false},
    {"ParentComponentInside", "/docs/a/../a", false, false},
    {"DotComponent", "/docs/./a", false, false},
    {"TrailingDot", "/docs/a/.", false, false},
    {"NulByte", std::string("/docs/a\0/x", 10), false, false},
    {"EmptyPath", "", false, false},
};

class FolderExistenceCaseTest : public FolderExistenceTest,
                                public ::testing::WithParamInterface<ExistenceCase> {};

TEST_P(FolderExistenceCaseTest, KeepsOnlyExistingDirectories)
{
    const ExistenceCase& c = GetParam();
    Json::Value list(Json::arrayValue);
    list.append(taggedEntry(c.path));

    IndexFolderAction action;
    action.checkFoldersExist(list);

    ASSERT_TRUE(list.isArray());
    if (c.kept) {
        EXPECT_EQ(list, listOf(taggedEntry(c.path)));
    } else {
        EXPECT_EQ(list.size(), 0u);
    }
    EXPECT_EQ(lookups().empty(), !c.lookedUp);
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(FolderExistence, FolderExistenceCaseTest,
                         ::testing::ValuesIn(kExistenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderExistenceTest, KeepsWholeEntriesInOrderWithDuplicates)
{
    Json::Value list = parseJson(R"([
        {"path": "/docs/missing", "tag": 1},
        {"path": "/docs/link", "name": "L", "music": true, "extra": {"x": [1]}},
        {"path": "/docs/a", "tag": 2},
        {"path": "/docs/file"},
        {"path": "/docs/a", "tag": 3}
    ])");
    const Json::Value original = list;

    IndexFolderAction action;
    action.checkFoldersExist(list);

    EXPECT_EQ(list, listOf(original[1], original[2], original[4]));
}

TEST_F(FolderExistenceTest, EveryListEndsAsAnArray)
{
    for (const char* text : {"null", "[]", R"({"path": "/docs/a"})", R"("/docs/a")", "5"}) {
        fakeplatform::reset();
        Json::Value list = parseJson(text);
        IndexFolderAction action;
        action.checkFoldersExist(list);
        EXPECT_TRUE(list.isArray()) << text;
        EXPECT_EQ(list.size(), 0u) << text;
        EXPECT_THAT(lookups(), IsEmpty()) << text;
    }
}

TEST_F(FolderExistenceTest, BadElementsAreDroppedWithoutALookUpAndGoodOnesKept)
{
    Json::Value list = parseJson(R"([
        null, "/docs/a", 7, [], {}, {"name": "no path"}, {"path": ""}, {"path": 5},
        {"path": ["/docs/a"]}, {"path": {"p": "/docs/a"}}, {"path": null}, {"path": true},
        {"path": "/docs/a", "tag": 1}, {"path": "/docs/.."}, {"path": "/docs/link", "tag": 2}
    ])");

    IndexFolderAction action;
    EXPECT_NO_THROW(action.checkFoldersExist(list));

    EXPECT_EQ(list, listOf(taggedEntry("/docs/a", 1), taggedEntry("/docs/link", 2)));
    // One look-up for the share of both good entries.
    EXPECT_THAT(lookups(), ElementsAre("VELKShareGet docs -> 0", "VELKShareFree docs"));
}

TEST_F(FolderExistenceTest, EachShareIsLookedUpOnceWithARecordReleasedRightAfterIt)
{
    // A look-up that fails but sets the pointer all the same: its record is
    // released before the next share is looked up. The second entry of
    // "docs" costs no look-up.
    fakeplatform::failShareGet("broken", /*setRecordAnyway=*/true);
    Json::Value list(Json::arrayValue);
    list.append(taggedEntry("/docs/a", 1));
    list.append(taggedEntry("/broken/a", 2));
    list.append(taggedEntry("/nosuch", 3));
    list.append(taggedEntry("/docs/missing", 4));

    IndexFolderAction action;
    action.checkFoldersExist(list);

    EXPECT_EQ(list, listOf(taggedEntry("/docs/a", 1)));
    EXPECT_THAT(lookups(), ElementsAre("VELKShareGet docs -> 0", "VELKShareFree docs",
                                       "VELKShareGet broken -> -1", "VELKShareFree broken",
                                       "VELKShareGet nosuch -> -1"));
}

TEST_F(FolderExistenceTest, SeesTheDiskAsItIsAtTheCall)
{
    Json::Value list(Json::arrayValue);
    list.append(taggedEntry("/docs/a"));
    list.append(taggedEntry("/docs/later"));
    IndexFolderAction action;

    Json::Value first = list;
    action.checkFoldersExist(first);
    EXPECT_EQ(first, listOf(taggedEntry("/docs/a")));

    testsupport::makeDirs(rooted("/vol1/docs/later"));
    testsupport::removeTree(rooted("/vol1/docs/a"));
    Json::Value second = list;
    action.checkFoldersExist(second);
    EXPECT_EQ(second, listOf(taggedEntry("/docs/later")));
}

TEST_F(FolderExistenceTest, FolderDatedAfter2038IsStillADirectory)
{
    // 2040-01-01 00:00 UTC does not fit a 32-bit time_t: on a 32-bit target a
    // stat() built without 64-bit times fails with EOVERFLOW for this folder,
    // which would then count as missing.
    const std::string folder = rooted("/vol1/docs/a");
    const std::int64_t after2038 = 2208988800;
    const time_t stamp = static_cast<time_t>(after2038);
    const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << "this test's own stat(): " << strerror(errno);
    ASSERT_EQ(static_cast<std::int64_t>(info.st_mtime), after2038);

    Json::Value list(Json::arrayValue);
    list.append(taggedEntry("/docs/a"));
    IndexFolderAction action;
    action.checkFoldersExist(list);

    EXPECT_EQ(list, listOf(taggedEntry("/docs/a")));
}

}  // namespace
