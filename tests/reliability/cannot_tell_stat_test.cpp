// SPDX-License-Identifier: MIT
// A folder that cannot be checked now is not a folder that is gone. Over the
// host stand-in with real folders, stat of an entry's folder, or of its
// share's location, fails: EIO, ENOMEM, EOVERFLOW, EMFILE and ENFILE injected
// (system_call_faults.h), EACCES both injected and for real (a folder
// without search permission, in a child that holds no capability to
// override it). So does resolving the share's location with realpath, which
// tells where the share's folders really are. The stored entry stays stored,
// is not run, and keeps its share's bit. A new entry (not stored yet) or a
// changed entry that cannot be checked fails the whole apply: 466 names the
// folder and the error, 473 follows, and nothing changes, so that the caller
// can try again.
//
// Every case runs in a forked child: the injection and the dropped
// capabilities stay there. The child reports its result and its log lines
// through a pipe; the file, the indexer's log and the share database are
// checked by the parent.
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

#include "support/child_process.h"
#include "integration/folder_proof_device.h"
#include "permission_overrides.h"
#include "reliability_json.h"
#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"
#include "system_call_faults.h"

using namespace VELKIndexUtils;
using folderproof::runsOf;
using folderproof::storedList;
using folderproof::storeList;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::rooted;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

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
    // What running out of descriptors gives.
    {"FolderEMFILE", Made::Injected, EMFILE, {"/vol2/films/f", "/vol2/films/h"}},
    {"FolderENFILE", Made::Injected, ENFILE, {"/vol2/films/f", "/vol2/films/h"}},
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
            syscallfaults::failStatOf(paths, failure.error);
        } else {
            syscallfaults::failRealpathOf(paths, failure.error);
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

    // What an apply in the child did: its result (-1, with a test failure,
    // when the child could not make the failure) and its log lines.
    struct Applied {
        int result = -1;
        std::vector<std::string> log;
    };

    // Runs the apply in a child with the failure made.
    Applied applyInChild(const Json::Value& newList, const Json::Value& changed)
    {
        if (GetParam().made == Made::ForReal) {
            for (const auto& path : GetParam().paths) {
                EXPECT_EQ(chmod(rooted(path).c_str(), 0), 0) << path;
            }
        }
        const auto outcome = testsupport::runInChild([&] {
            Json::Value report(Json::objectValue);
            const std::string why = makeFailure(GetParam());
            if (!why.empty()) {
                report["error"] = "no failure: " + why;
                return reliability::reportText(report);
            }
            testsupport::clearSyslog();
            IndexFolderAction action;
            report["result"] = action.onApply(newList, changed);
            if (GetParam().made != Made::ForReal && syscallfaults::failedStatCalls() == 0) {
                report["error"] = "the failure was never met";
            }
            report["log"] = Json::Value(Json::arrayValue);
            for (const auto& line : testsupport::syslogLines()) {
                report["log"].append(line.text);
            }
            return reliability::reportText(report);
        });
        for (const auto& path : GetParam().paths) {
            EXPECT_EQ(chmod(rooted(path).c_str(), 0755), 0) << path;
        }
        Applied applied;
        EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
        const Json::Value report = testsupport::parseJson(outcome.report);
        if (report.isMember("error") || !report.isMember("result")) {
            ADD_FAILURE() << "the child says: " << outcome.report;
            return applied;
        }
        applied.result = report["result"].asInt();
        for (const auto& line : report["log"]) {
            applied.log.push_back(line.asString());
        }
        return applied;
    }

    // The apply failed on the folder of `sharePath` and changed nothing.
    void expectRefusedFor(const Applied& applied, const std::string& sharePath,
                          const std::string& storedBefore)
    {
        EXPECT_EQ(applied.result, 1);
        EXPECT_THAT(applied.log,
                    ElementsAre("indexutils:466 cannot check the folder of " + sharePath +
                                    " now, reason=" + strerror(GetParam().error),
                                "indexutils:473 IndexFolderActionConfSave failed."));
        EXPECT_EQ(folderproof::confBytes(), storedBefore);
        EXPECT_THAT(folderproof::confFolderWithoutLocks(), ElementsAre("index_folder.conf"));
        EXPECT_THAT(testsupport::indexerRuns(), IsEmpty());
        EXPECT_EQ(testsupport::shareStatusInDB("films"), kBit | 0x01);
        EXPECT_EQ(testsupport::shareStatusInDB("docs"), kBit);
    }

    const Json::Value before_ = listOf(folderEntry("/docs/a"), folderEntry("/films/f"));
};

TEST_P(CannotTellStatTest, AStoredEntryIsKeptAndNotRun)
{
    storeList(before_);
    Json::Value newList = before_;
    newList.append(folderEntry("/docs/b"));

    const Applied applied = applyInChild(newList, listOf(folderEntry("/docs/b")));

    EXPECT_EQ(applied.result, 0);
    EXPECT_THAT(applied.log, IsEmpty());
    EXPECT_EQ(storedList(), newList);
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

    const Applied applied = applyInChild(before, Json::Value(Json::arrayValue));

    EXPECT_EQ(applied.result, 0);
    ASSERT_TRUE(testsupport::pathExists(folderproof::confPath()));
    EXPECT_EQ(storedList(), before);
    EXPECT_THAT(testsupport::indexerRuns(), IsEmpty());
    EXPECT_EQ(testsupport::shareStatusInDB("films"), kBit | 0x01);
}

TEST_P(CannotTellStatTest, ANewFolderThatCannotBeCheckedFailsTheApply)
{
    storeList(before_);
    const std::string storedBefore = folderproof::confBytes();
    // /docs/b could be added; /films/h cannot be checked, and is not stored.
    Json::Value newList = before_;
    newList.append(folderEntry("/docs/b"));
    newList.append(folderEntry("/films/h"));

    const Applied applied = applyInChild(newList, listOf(folderEntry("/docs/b")));

    expectRefusedFor(applied, "/films/h", storedBefore);
}

TEST_P(CannotTellStatTest, AChangedFolderThatCannotBeCheckedFailsTheApply)
{
    // Stored, so the new list alone would keep it; but the reindex asked for
    // cannot be done now.
    storeList(before_);
    const std::string storedBefore = folderproof::confBytes();
    Json::Value newList = listOf(folderEntry("/docs/a"), folderEntry("/films/f", true));

    const Applied applied = applyInChild(newList, listOf(folderEntry("/films/f", true)));

    expectRefusedFor(applied, "/films/f", storedBefore);
}

INSTANTIATE_TEST_SUITE_P(Failures, CannotTellStatTest, ::testing::ValuesIn(kStatFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
