// SPDX-License-Identifier: MIT
// Symbolic links inside a share: a folder reached through a link is kept
// only when its real path lies inside a share's real location (its own share
// or another one). Anything else, an outside folder such as rooted("/etc")
// standing for the device's /etc, the root itself, a chain of links that
// ends outside, a folder beside a share whose name merely starts like it,
// or a loop, is never stored, never handed to the indexer tool and never
// found by FindIndexFolderByPath.
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "integration/folder_proof_device.h"
#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using folderproof::runsOf;
using folderproof::storedList;
using folderproof::storeList;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::rooted;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

struct LinkCase {
    const char* name;
    // Links made before the apply: {where (rooted), target}; a target that
    // starts with "@" is rooted, any other is written as it stands.
    std::vector<std::pair<std::string, std::string>> links;
    std::string entryPath;  // the entry's share path, through the links
    bool kept;              // its real folder lies inside a share
};

const LinkCase kLinkCases[] = {
    {"InsideTheShare", {{"/vol1/docs/inner", "@/vol1/docs/a/deep"}}, "/docs/inner", true},
    {"InsideTheShareRelative", {{"/vol1/docs/rel", "a/deep"}}, "/docs/rel", true},
    {"FolderBelowALinkInsideTheShare",
     {{"/vol1/docs/alias", "@/vol1/docs/a"}},
     "/docs/alias/deep",
     true},
    {"IntoAnotherShare", {{"/vol1/docs/films", "@/vol2/films/f"}}, "/docs/films", true},
    {"IntoAnotherShareRelative", {{"/vol1/docs/films", "../../vol2/films"}}, "/docs/films/f", true},
    {"ToEtc", {{"/vol1/docs/outside", "@/etc"}}, "/docs/outside/ssl", false},
    {"ToEtcRelative", {{"/vol1/docs/up", "../../etc"}}, "/docs/up/ssl", false},
    {"ToTheRoot", {{"/vol1/docs/root", "/"}}, "/docs/root", false},
    // Through another share, then out of every share.
    {"ChainEndingOutside",
     {{"/vol1/docs/chain1", "@/vol2/films/hop"},
      {"/vol2/films/hop", "@/vol1/docs/chain2"},
      {"/vol1/docs/chain2", "@/etc/ssl"}},
     "/docs/chain1",
     false},
    // A folder whose path starts with the share's location, but beside it.
    {"BesideTheShareWithTheSameStart",
     {{"/vol1/docs/sibling", "@/vol1/docsextra"}},
     "/docs/sibling",
     false},
    // Missing folders: behind a link that leads outside, and a link that
    // leads outside to nothing.
    {"MissingFolderBehindALinkToEtc",
     {{"/vol1/docs/outside", "@/etc"}},
     "/docs/outside/nosuch",
     false},
    {"DanglingLinkToEtc", {{"/vol1/docs/gone", "@/etc/nosuch"}}, "/docs/gone", false},
    {"Loop",
     {{"/vol1/docs/loop1", "@/vol1/docs/loop2"}, {"/vol1/docs/loop2", "@/vol1/docs/loop1"}},
     "/docs/loop1",
     false},
};

void PrintTo(const LinkCase& linkCase, std::ostream* out)
{
    *out << linkCase.name;
}

class FolderLinksTest : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override
    {
        folderproof::layOutDevice(
            {{"docs", rooted("/vol1/docs"), 0}, {"films", rooted("/vol2/films"), 0}},
            {"/vol1/docs/a/deep", "/vol2/films/f", "/etc/ssl", "/vol1/docsextra"});
        for (const auto& [link, target] : GetParam().links) {
            const std::string written = target[0] == '@' ? rooted(target.substr(1)) : target;
            const std::string at = rooted(link);
            ASSERT_EQ(symlink(written.c_str(), at.c_str()), 0) << at;
        }
    }

    // What the indexer is handed for the entry: the folder's path inside the
    // share, never where the links lead.
    static std::string diskPath() { return rooted("/vol1/docs") + GetParam().entryPath.substr(5); }
};

TEST_P(FolderLinksTest, AnApplyKeepsOnlyFoldersInsideTheShares)
{
    const Json::Value entry = folderEntry(GetParam().entryPath);
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(listOf(folderEntry("/docs/a"), entry), listOf(entry)), 0);

    if (GetParam().kept) {
        EXPECT_EQ(storedList(), listOf(folderEntry("/docs/a"), entry));
        EXPECT_THAT(testsupport::indexerRuns(), ElementsAreArray(runsOf(diskPath())));
    } else {
        EXPECT_EQ(storedList(), listOf(folderEntry("/docs/a")));
        EXPECT_THAT(testsupport::indexerRuns(), IsEmpty());
    }
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x20u);
}

TEST_P(FolderLinksTest, TheLookupFindsOnlyFoldersInsideTheShares)
{
    // The share's own entry covers the path by its text; only the real
    // folder decides.
    const Json::Value list = listOf(folderEntry("/docs"), folderEntry(GetParam().entryPath));
    int result = 0;
    testsupport::clearSyslog();
    const std::string found = folderproof::lookUp(list, GetParam().entryPath, result);
    EXPECT_THAT(testsupport::syslogTexts(), IsEmpty()) << "the look-up logs nothing";
    if (GetParam().kept) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(found, GetParam().entryPath);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(found, "<none>");
    }
}

TEST_P(FolderLinksTest, AStoredEntryStaysOnlyInsideTheShares)
{
    // The same list again: a stored entry whose folder the links take out
    // of the shares, or nowhere, is not kept either.
    const Json::Value entry = folderEntry(GetParam().entryPath);
    const Json::Value list = listOf(folderEntry("/docs/a"), entry);
    storeList(list);
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(list, Json::Value(Json::arrayValue)), 0);

    EXPECT_EQ(storedList(), GetParam().kept ? list : listOf(folderEntry("/docs/a")));
    for (const std::string& run : testsupport::indexerRuns()) {
        EXPECT_EQ(run.find(rooted("/etc")), std::string::npos) << run;
    }
}

TEST_P(FolderLinksTest, AStoredEntryLeavesWithoutPointingTheIndexerOutside)
{
    const Json::Value entry = folderEntry(GetParam().entryPath);
    storeList(listOf(folderEntry("/docs/a"), entry));
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(listOf(folderEntry("/docs/a")), Json::Value(Json::arrayValue)), 0);

    EXPECT_EQ(storedList(), listOf(folderEntry("/docs/a")));
    // Every run names the folder inside the share; none leads out of it.
    for (const std::string& run : testsupport::indexerRuns()) {
        EXPECT_EQ(run.find(rooted("/etc")), std::string::npos) << run;
        char* real = realpath(run.substr(3, run.size() - 12).c_str(), nullptr);
        if (real != nullptr) {
            const std::string resolved = real;
            free(real);
            EXPECT_TRUE(resolved.rfind(rooted("/vol1/docs/"), 0) == 0 ||
                        resolved.rfind(rooted("/vol2/films/"), 0) == 0)
                << run << " leads to " << resolved;
        }
    }
    if (GetParam().kept) {
        EXPECT_THAT(testsupport::indexerRuns(), ElementsAreArray(runsOf(diskPath())));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, FolderLinksTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
