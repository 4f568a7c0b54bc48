// The rule look-up by path over the host stand-in: real share database, real
// directories, and lists as the effective list gives them.
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::caseName;
using testsupport::parseJson;
using testsupport::rooted;
using ::testing::IsEmpty;

namespace {

// Shares photo (volume 1) and music (volume 2) with some folders:
//   photo: 2010/trip/, notes.txt (a file), album -> photo/2010 (a link)
//   music: live/
// and the service links of both, so the effective list has their defaults.
class FindIndexFolderHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetSandbox();
        testsupport::clearSyslog();
        for (const char* dir : {"/vol1/photo/2010/trip", "/vol2/music/live", "/vol1/docs"}) {
            testsupport::makeDirs(rooted(dir));
        }
        testsupport::writeFile(rooted("/vol1/photo/notes.txt"), "not a folder");
        ASSERT_EQ(symlink(rooted("/vol1/photo/2010").c_str(), rooted("/vol1/photo/album").c_str()),
                  0);
        testsupport::writeShareDB(
            {{"photo", rooted("/vol1/photo")}, {"music", rooted("/vol2/music")}});
        ASSERT_EQ(symlink(rooted("/vol1/photo").c_str(), rooted("/var/services/photo").c_str()), 0);
        ASSERT_EQ(symlink(rooted("/vol2/music").c_str(), rooted("/var/services/music").c_str()), 0);
    }

    // The effective list with one stored non-default entry per path.
    static Json::Value effectiveListWith(const std::vector<std::string>& paths)
    {
        Json::Value stored(Json::arrayValue);
        for (const auto& path : paths) {
            Json::Value entry;
            entry["name"] = "Mine";
            entry["path"] = path;
            entry["default"] = false;
            stored.append(entry);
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

TEST_F(FindIndexFolderHostTest, ExistingFolderThatNoEntryCoversGivesZero)
{
    const Json::Value list = parseJson(R"([{"path": "/photo/2010/trip"}, {"path": "/photos"}])");
    EXPECT_EQ(find(list, "/photo/2010"), 0);
    EXPECT_EQ(found_, &sentinel_);
}

struct FailingCase {
    const char* label;
    const char* path;
};

const FailingCase kFailingCases[] = {
    {"missing folder", "/photo/2011"},
    {"regular file", "/photo/notes.txt"},
    {"share unknown to the share service", "/docs"},
    {"disk path instead of a share path", "/vol1/photo/2010"},
    // <sandbox>/vol1/photo/.. is <sandbox>/vol1, an existing directory.
    {"parent of a share", "/photo/.."},
    {"other share reached through the parent", "/photo/../../vol2/music"},
};

class HostFailingPathTable : public FindIndexFolderHostTest,
                             public ::testing::WithParamInterface<FailingCase> {};

TEST_P(HostFailingPathTable, GivesMinusOneAndLeavesFoundAlone)
{
    const Json::Value list = parseJson(R"([{"path": "/photo"}, {"path": "/docs"},
                                           {"path": "/vol1"}])");
    EXPECT_EQ(find(list, GetParam().path), -1);
    EXPECT_EQ(found_, &sentinel_);
}

INSTANTIATE_TEST_SUITE_P(Paths, HostFailingPathTable, ::testing::ValuesIn(kFailingCases),
                         [](const auto& info) { return caseName(info.param.label); });

TEST_F(FindIndexFolderHostTest, ShareRemovedFromTheDatabaseIsNoLongerFound)
{
    const Json::Value list = parseJson(R"([{"path": "/music"}])");
    EXPECT_EQ(find(list, "/music/live"), 1);
    testsupport::writeShareDB({{"photo", rooted("/vol1/photo")}});
    EXPECT_EQ(find(list, "/music/live"), -1);
}

}  // namespace
