// A folder that cannot be checked now is not a folder that is gone. Over the
// host stand-in with real folders, stat of a stored entry's folder, or of its
// share's location, fails: EIO, ENOMEM and EOVERFLOW injected
// (stat_failure_injection.h), EACCES both injected and for real (a folder
// without search permission, in a child that holds no capability to
// override it). So does resolving the share's location with realpath, which
// tells where the share's folders really are. The stored entry stays stored, is not run, and keeps its
// share's bit; a new entry that cannot be checked is not taken, and a
// changed entry that cannot be read is not reindexed.
//
// Every case runs in a forked child: the injection and the dropped
// capabilities stay there. The child reports its result through a pipe; the
// file, the indexer's log and the share database are checked by the parent.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "child_apply_result.h"
#include "child_process.h"
#include "integration/folder_proof_device.h"
#include "permission_overrides.h"
#include "stat_failure_injection.h"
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

namespace {

const uint32_t kBit = 0x20;

enum class Made { Injected, InjectedRealpath, ForReal };

struct StatFailure {
    const char* name;
    Made made;
    int error;
    // Injected: the paths whose stat (or realpath) fails. For real: the one
    // folder whose permissions are taken away.
    std::vector<std::string> paths;
};

const StatFailure kStatFailures[] = {
    {"FolderEIO", Made::Injected, EIO, {"/vol2/films/f", "/vol2/films/h"}},
    {"FolderEACCES", Made::Injected, EACCES, {"/vol2/films/f", "/vol2/films/h"}},
    {"FolderENOMEM", Made::Injected, ENOMEM, {"/vol2/films/f", "/vol2/films/h"}},
    {"FolderEOVERFLOW", Made::Injected, EOVERFLOW, {"/vol2/films/f", "/vol2/films/h"}},
    {"LocationEIO", Made::Injected, EIO, {"/vol2/films"}},
    {"LocationENOMEM", Made::Injected, ENOMEM, {"/vol2/films"}},
    // The location is a directory, but where it really lies cannot be told.
    {"LocationRealpathEIO", Made::InjectedRealpath, EIO, {"/vol2/films"}},
    {"LocationRealpathEACCES", Made::InjectedRealpath, EACCES, {"/vol2/films"}},
    // The share's folder cannot be searched: its folders cannot be checked.
    {"FolderEACCESForReal", Made::ForReal, EACCES, {"/vol2/films"}},
    // The volume cannot be searched: the share's location cannot be checked.
    {"LocationEACCESForReal", Made::ForReal, EACCES, {"/vol2"}},
};

void PrintTo(const StatFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

// In the child: makes the failure, then checks that it is really there.
// Returns "" or why the failure could not be made.
std::string makeFailure(const StatFailure& failure)
{
    if (failure.made != Made::ForReal) {
        std::vector<std::string> paths;
        for (const auto& path : failure.paths) {
            paths.push_back(rooted(path));
        }
        if (failure.made == Made::Injected) {
            statinjection::failStatOf(paths, failure.error);
        } else {
            statinjection::failRealpathOf(paths, failure.error);
        }
        return "";
    }
    if (!reliability::dropPermissionOverrides()) {
        return std::string("capset failed: ") + strerror(errno);
    }
    struct stat info;
    const std::string probe = rooted("/vol2/films/f");
    if (fstatat(AT_FDCWD, probe.c_str(), &info, 0) == 0 || errno != failure.error) {
        return "stat of " + probe + " did not fail with " + strerror(failure.error);
    }
    return "";
}

class CannotTellStatTest : public ::testing::TestWithParam<StatFailure> {
protected:
    void SetUp() override
    {
        folderproof::layOutDevice(
            {{"docs", rooted("/vol1/docs"), kBit}, {"films", rooted("/vol2/films"), kBit | 0x01}},
            {"/vol1/docs/a", "/vol1/docs/b", "/vol2/films/f", "/vol2/films/h"});
    }

    // A test stopped early leaves no folder without its permissions.
    void TearDown() override
    {
        if (GetParam().made == Made::ForReal) {
            for (const auto& path : GetParam().paths) {
                chmod(rooted(path).c_str(), 0755);
            }
        }
    }

    // Runs the apply in a child with the failure made; its result, or -1
    // with a test failure when the child could not make the failure.
    int applyInChild(const Json::Value& newList, const Json::Value& changed)
    {
        if (GetParam().made == Made::ForReal) {
            for (const auto& path : GetParam().paths) {
                EXPECT_EQ(chmod(rooted(path).c_str(), 0), 0) << path;
            }
        }
        const auto outcome = reliability::runInChild([&] {
            const std::string why = makeFailure(GetParam());
            if (!why.empty()) {
                return "no failure: " + why;
            }
            IndexFolderAction action;
            const int result = action.onApply(newList, changed);
            const bool seen = GetParam().made == Made::ForReal || statinjection::failedCalls() > 0;
            return std::string(seen ? "" : "unseen ") + std::to_string(result);
        });
        for (const auto& path : GetParam().paths) {
            EXPECT_EQ(chmod(rooted(path).c_str(), 0755), 0) << path;
        }
        return reliability::reportedApplyResult(outcome);
    }
};

TEST_P(CannotTellStatTest, AStoredEntryIsKeptAndNotRun)
{
    const Json::Value before = listOf(folderEntry("/docs/a"), folderEntry("/films/f"));
    storeList(before);
    // /films/f again as a changed entry: it cannot be read, so it is not
    // reindexed. /films/h is new and cannot be checked: it is not taken.
    Json::Value newList = before;
    newList.append(folderEntry("/docs/b"));
    newList.append(folderEntry("/films/h"));
    const Json::Value changed =
        listOf(folderEntry("/films/f"), folderEntry("/docs/b"), folderEntry("/films/h"));

    EXPECT_EQ(applyInChild(newList, changed), 0);

    Json::Value expected = before;
    expected.append(folderEntry("/docs/b"));
    EXPECT_EQ(storedList(), expected);
    EXPECT_THAT(testsupport::indexerRuns(), ElementsAreArray(runsOf(rooted("/vol1/docs/b"))));
    EXPECT_EQ(testsupport::shareStatusInDB("films"), kBit | 0x01);
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), kBit);

    // Readable again: the entry is found where it was.
    int result = 0;
    EXPECT_EQ(folderproof::lookUp(IndexFolderConfOpen(), "/films/f", result), "/films/f");
    EXPECT_EQ(result, 1);
}

TEST_P(CannotTellStatTest, AListThatCannotBeCheckedKeepsTheFile)
{
    const Json::Value before = listOf(folderEntry("/films/f"));
    storeList(before);

    EXPECT_EQ(applyInChild(before, Json::Value(Json::arrayValue)), 0);

    ASSERT_TRUE(testsupport::pathExists(folderproof::confPath()));
    EXPECT_EQ(storedList(), before);
    EXPECT_THAT(testsupport::indexerRuns(), ::testing::IsEmpty());
    EXPECT_EQ(testsupport::shareStatusInDB("films"), kBit | 0x01);
}

INSTANTIATE_TEST_SUITE_P(Failures, CannotTellStatTest, ::testing::ValuesIn(kStatFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
