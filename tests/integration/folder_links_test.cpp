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
    // Where it leads when it lies outside the shares ("@" for the sandbox's
    // real root); nullptr for a folder inside, or gone (a loop, a dangling
    // link), which the apply sets aside as missing.
    const char* leadsTo = nullptr;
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
    {"ToEtc", {{"/vol1/docs/outside", "@/etc"}}, "/docs/outside/ssl", false, "@/etc/ssl"},
    {"ToEtcRelative", {{"/vol1/docs/up", "../../etc"}}, "/docs/up/ssl", false, "@/etc/ssl"},
    {"ToTheRoot", {{"/vol1/docs/root", "/"}}, "/docs/root", false, "/"},
    // Through another share, then out of every share.
    {"ChainEndingOutside",
     {{"/vol1/docs/chain1", "@/vol2/films/hop"},
      {"/vol2/films/hop", "@/vol1/docs/chain2"},
      {"/vol1/docs/chain2", "@/etc/ssl"}},
     "/docs/chain1",
     false,
     "@/etc/ssl"},
    // A folder whose path starts with the share's location, but beside it.
    {"BesideTheShareWithTheSameStart",
     {{"/vol1/docs/sibling", "@/vol1/docsextra"}},
     "/docs/sibling",
     false,
     "@/vol1/docsextra"},
    // Missing folders: behind a link that leads outside, and a link that
    // leads outside to nothing.
    {"MissingFolderBehindALinkToEtc",
     {{"/vol1/docs/outside", "@/etc"}},
     "/docs/outside/nosuch",
     false,
     "@/etc/nosuch"},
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

// The real path of the sandbox's root: the share locations and the outside
// folders are below it, wherever links in the build's path lead.
std::string realSandboxRoot()
{
    char* real = realpath(rooted("/").c_str(), nullptr);
    const std::string root = real != nullptr ? real : "<no real root>";
    free(real);
    return root;
}

// The lines 490 that an apply logged, once each entry set aside because it
// leads out of the shares.
std::vector<std::string> leadsOutLines()
{
    std::vector<std::string> lines;
    for (const std::string& text : testsupport::syslogTexts()) {
        if (text.rfind("indexutils:490 ", 0) == 0) {
            lines.push_back(text);
        }
    }
    return lines;
}

// What an apply must log for the entry of a case: one line when it leads
// out of the shares, nothing otherwise.
std::vector<std::string> expectedLeadsOutLines(const LinkCase& linkCase)
{
    if (linkCase.leadsTo == nullptr) {
        return {};
    }
    const std::string leadsTo = linkCase.leadsTo[0] == '@'
                                    ? realSandboxRoot() + (linkCase.leadsTo + 1)
                                    : std::string(linkCase.leadsTo);
    return {"indexutils:490 " + linkCase.entryPath +
            " is set aside: its folder leads out of the shares, to " + leadsTo};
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
    // Named once, although both lists hold it.
    EXPECT_THAT(leadsOutLines(), ElementsAreArray(expectedLeadsOutLines(GetParam())));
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
    // Dropped because it leads out: said once, and the indexer is not even
    // told to forget it, since its path resolves outside.
    EXPECT_THAT(leadsOutLines(), ElementsAreArray(expectedLeadsOutLines(GetParam())));
    if (GetParam().leadsTo != nullptr) {
        EXPECT_THAT(testsupport::indexerRuns(), IsEmpty());
    }
}

TEST_P(FolderLinksTest, AStoredEntryLeavesWithoutPointingTheIndexerOutside)
{
    const Json::Value entry = folderEntry(GetParam().entryPath);
    storeList(listOf(folderEntry("/docs/a"), entry));
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(listOf(folderEntry("/docs/a")), Json::Value(Json::arrayValue)), 0);

    EXPECT_EQ(storedList(), listOf(folderEntry("/docs/a")));
    // Deleted by the caller, not set aside by the apply: no line 490.
    EXPECT_THAT(leadsOutLines(), IsEmpty());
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
