// SPDX-License-Identifier: MIT
// The "path" of default entries, over the host stand-in with real service
// links: a link target written with a trailing "/" names the same share,
// and its default entry covers that share's folders; a stored default entry
// whose "path" is missing or null is matched as "", exactly like one whose
// "path" is "", members added by the inserting reads included; one stored
// with a trailing "/", as earlier versions wrote it, keeps its flags.
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "integration/folder_proof_device.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::defaultEntry;
using testsupport::listOf;
using testsupport::parseJson;
using testsupport::rooted;

namespace {

void linkService(const std::string& share, const std::string& target)
{
    const std::string link = rooted("/var/services/" + share);
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

void layOutMediaShares()
{
    folderproof::layOutDevice({{"photo", rooted("/vol1/photo"), 0},
                               {"music", rooted("/vol1/music"), 0},
                               {"video", rooted("/vol2/video"), 0}},
                              {"/vol1/photo/2010/trip"});
}

// ---- A link target with a trailing "/" -------------------------------------

struct LinkTarget {
    const char* name;
    std::string target;  // rooted
};

const LinkTarget kLinkTargets[] = {
    {"Plain", "/vol1/photo"},
    {"TrailingSlash", "/vol1/photo/"},
    {"TwoTrailingSlashes", "/vol1/photo//"},
};

void PrintTo(const LinkTarget& target, std::ostream* out)
{
    *out << target.name;
}

class TrailingSlashTest : public ::testing::TestWithParam<LinkTarget> {
protected:
    void SetUp() override
    {
        layOutMediaShares();
        linkService("photo", rooted(GetParam().target));
    }
};

TEST_P(TrailingSlashTest, TheDefaultEntryHasNoTrailingSlashAndCoversTheShare)
{
    EXPECT_EQ(createDefaultShareRule("photo", FALSE), defaultEntry("/photo", true, false, false));

    const Json::Value effective = IndexFolderConfLoad();
    ASSERT_EQ(effective.size(), 1u);
    EXPECT_EQ(effective[0], defaultEntry("/photo", true, false, false));
    int result = 0;
    EXPECT_EQ(folderproof::lookUp(effective, "/photo/2010/trip", result), "/photo");
    EXPECT_EQ(result, 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, TrailingSlashTest, ::testing::ValuesIn(kLinkTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A stored default entry that earlier versions wrote with a "/" ---------

// Earlier versions stored the path as the service link gave it, so a link
// whose target ends in "/" left "/photo/" in the file. It keeps its flags
// under the same link, and under one written without the "/" since.
struct StoredWithSlash {
    const char* name;
    std::string target;  // of the service link, rooted
    std::string storedPath;
    bool keepsStoredFlags;
};

const StoredWithSlash kStoredWithSlash[] = {
    {"SlashStoredSlashLink", "/vol1/photo/", "/photo/", true},
    {"SlashStoredPlainLink", "/vol1/photo", "/photo/", true},
    {"PlainStoredSlashLink", "/vol1/photo/", "/photo", true},
    {"PlainStoredPlainLink", "/vol1/photo", "/photo", true},
    // Only one "/": no version wrote two.
    {"TwoSlashesStored", "/vol1/photo/", "/photo//", false},
    {"OtherShareStored", "/vol1/photo/", "/photos/", false},
};

void PrintTo(const StoredWithSlash& stored, std::ostream* out)
{
    *out << stored.name;
}

class StoredWithSlashTest : public ::testing::TestWithParam<StoredWithSlash> {
protected:
    void SetUp() override
    {
        layOutMediaShares();
        linkService("photo", rooted(GetParam().target));
    }
};

TEST_P(StoredWithSlashTest, KeepsItsFlagsOnlyForTheSameShare)
{
    // Stored flags that differ from the derived ones in every member.
    Json::Value stored = defaultEntry(GetParam().storedPath, false, true, true);
    folderproof::storeList(listOf(stored));

    const Json::Value expected = GetParam().keepsStoredFlags
                                     ? defaultEntry("/photo", false, true, true)
                                     : defaultEntry("/photo", true, false, false);
    // The derived path stays the one without "/", and the stored entry
    // itself is never added.
    EXPECT_EQ(IndexFolderConfLoad(), listOf(expected));
}

INSTANTIATE_TEST_SUITE_P(Stored, StoredWithSlashTest, ::testing::ValuesIn(kStoredWithSlash),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A stored default entry without a string "path" ------------------------

struct StoredDefaultPath {
    const char* name;
    std::string member;  // the stored default entry's "path" member, or ""
};

const StoredDefaultPath kStoredDefaultPaths[] = {
    {"Missing", ""},
    {"Null", R"("path": null,)"},
    {"EmptyString", R"("path": "",)"},
};

void PrintTo(const StoredDefaultPath& path, std::ostream* out)
{
    *out << path.name;
}

class StoredDefaultPathTest : public ::testing::TestWithParam<StoredDefaultPath> {
protected:
    void SetUp() override
    {
        layOutMediaShares();
        linkService("photo", rooted("/vol1/photo"));
        linkService("music", rooted("/vol1/music"));
    }
};

TEST_P(StoredDefaultPathTest, IsMatchedAsTheEmptyPath)
{
    // A null element comes back as {"default": null}; while the default
    // entry is matched, every element of the result is read for "default"
    // and "path", so that one also gains "path": null. No default entry has
    // the path "", so no flags move.
    folderproof::storeList(parseJson(R"([null, {)" + GetParam().member + R"(
        "default": true, "photo": false, "music": false, "video": true}])"));

    Json::Value expected = listOf(defaultEntry("/photo", true, false, false),
                                  defaultEntry("/music", false, true, false));
    Json::Value nullElement;
    nullElement["default"] = Json::Value();
    nullElement["path"] = Json::Value();
    expected.append(nullElement);
    EXPECT_EQ(IndexFolderConfLoad(), expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, StoredDefaultPathTest, ::testing::ValuesIn(kStoredDefaultPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
