// SPDX-License-Identifier: MIT
// A stored list that cannot be read now is not an empty stored list. The
// configuration file is made unreadable for real (mode 0000, read by a child
// that holds no capability to override it), standing for any read that
// fails (EIO, EACCES). An apply that takes it for the empty list keeps no
// stored entry whose folder cannot be checked (a volume not mounted) and
// tells the indexer of no deletion, and still returns 0. Whatever the apply
// does instead, with the result 0 no stored entry may be lost and every
// deleted folder is run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "child_apply_result.h"
#include "support/child_process.h"
#include "integration/folder_proof_device.h"
#include "permission_overrides.h"
#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using folderproof::confPath;
using folderproof::runsOf;
using folderproof::storedList;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::rooted;

namespace {

const uint32_t kBit = 0x20;

bool holdsPath(const Json::Value& list, const std::string& path)
{
    for (const auto& entry : list) {
        if (entry["path"].asString() == path) {
            return true;
        }
    }
    return false;
}

class CannotTellStoredListTest : public ::testing::Test {
protected:
    void SetUp() override { folderproof::layOutDocsAndFilms(kBit, kBit); }

    // Applies in a child that cannot read the stored file; the result, or -1
    // with a test failure when the file could be read after all.
    static int applyUnreadable(const Json::Value& newList, const Json::Value& changed)
    {
        EXPECT_EQ(chmod(confPath().c_str(), 0), 0);
        const auto outcome = testsupport::runInChild([&] {
            if (!reliability::dropPermissionOverrides()) {
                return std::string("capset failed");
            }
            const int fd = open(confPath().c_str(), O_RDONLY);
            if (fd >= 0 || errno != EACCES) {
                return std::string("the stored file is readable");
            }
            IndexFolderAction action;
            return std::to_string(action.onApply(newList, changed));
        });
        // A replaced file carries the mode over: readable again for the checks.
        EXPECT_EQ(chmod(confPath().c_str(), 0644), 0);
        return reliability::reportedApplyResult(outcome);
    }
};

TEST_F(CannotTellStoredListTest, AnEntryOnAVolumeNotMountedIsNotLost)
{
    const Json::Value before = listOf(folderEntry("/docs/a"), folderEntry("/films/f"));
    folderproof::storeList(before);
    const std::string bytesBefore = folderproof::confBytes();
    ASSERT_EQ(rename(rooted("/vol2").c_str(), rooted("/vol2.away").c_str()), 0);
    Json::Value newList = before;
    newList.append(folderEntry("/docs/b"));

    const int result = applyUnreadable(newList, listOf(folderEntry("/docs/b")));

    if (result == 0) {
        const Json::Value stored = storedList();
        EXPECT_TRUE(holdsPath(stored, "/docs/a") && holdsPath(stored, "/films/f"))
            << "result 0, and the stored list lost an entry:\n"
            << stored.toStyledString();
    } else {
        EXPECT_EQ(folderproof::confBytes(), bytesBefore);
    }
}

TEST_F(CannotTellStoredListTest, ADeletedFolderIsStillRun)
{
    folderproof::storeList(listOf(folderEntry("/docs/a"), folderEntry("/docs/b")));
    const std::string bytesBefore = folderproof::confBytes();

    const int result =
        applyUnreadable(listOf(folderEntry("/docs/a")), Json::Value(Json::arrayValue));

    if (result == 0) {
        const auto runs = testsupport::indexerRuns();
        const auto deleted = runsOf(rooted("/vol1/docs/b"));
        EXPECT_TRUE(std::search(runs.begin(), runs.end(), deleted.begin(), deleted.end()) !=
                    runs.end())
            << "result 0, and the deleted /docs/b was never run";
    } else {
        EXPECT_EQ(folderproof::confBytes(), bytesBefore);
    }
}

// The journal an earlier release left that cannot be read now still owes
// its runs: the next apply fails with the journal and the list kept, and
// once the journal can be read the owed runs are made.
TEST_F(CannotTellStoredListTest, AJournalThatCannotBeReadNowKeepsItsRunsOwed)
{
    folderproof::storeList(listOf(folderEntry("/docs/a")));
    const std::string bytesBefore = folderproof::confBytes();
    const std::string journal = testsupport::confDir() + "/index_folder.conf.journal";
    testsupport::writeFile(journal, R"({"deleted": ["/docs/b"], "added": [], "updated": []})");
    ASSERT_EQ(chmod(journal.c_str(), 0), 0);

    const auto outcome = testsupport::runInChild([&] {
        if (!reliability::dropPermissionOverrides()) {
            return std::string("capset failed");
        }
        IndexFolderAction action;
        return std::to_string(
            action.onApply(listOf(folderEntry("/docs/a")), Json::Value(Json::arrayValue)));
    });

    EXPECT_EQ(reliability::reportedApplyResult(outcome), 1);
    EXPECT_EQ(folderproof::confBytes(), bytesBefore);
    EXPECT_TRUE(testsupport::pathExists(journal));
    EXPECT_TRUE(testsupport::indexerRuns().empty());

    ASSERT_EQ(chmod(journal.c_str(), 0644), 0);
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_EQ(testsupport::indexerRuns(), runsOf(rooted("/vol1/docs/b")));
    EXPECT_FALSE(testsupport::pathExists(journal));
}

}  // namespace
