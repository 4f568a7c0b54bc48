// SPDX-License-Identifier: MIT
// The effective list: resolvable default entries first, carrying the stored
// flags, then the stored non-default entries, with the null members that
// reading adds.
#include <unistd.h>

#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::caseName;
using testsupport::parseJson;
using ::testing::IsEmpty;

namespace {

// Default entries as the links of the fixture give them.
const char kPhotoDefault[] =
    R"({"name": "Default Folder", "path": "/photo", "photo": true, "music": false,
        "video": false, "default": true})";
// Music and video follow the photo entry's layout, each with only its own flag true, so a stored
// flag that differs from these values shows at once in a comparison.
const char kMusicDefault[] =
    R"({"name": "Default Folder", "path": "/music", "photo": false, "music": true,
        "video": false, "default": true})";
const char kVideoDefault[] =
    R"({"name": "Default Folder", "path": "/video", "photo": false, "music": false,
        "video": true, "default": true})";

// Text of a JSON array with the photo, music and video defaults in that order, then `rest`:
// further elements as JSON text, without brackets of their own. Array order counts when
// Json::Value objects are compared, so this also fixes the order of the result.
std::string withDefaults(const std::string& rest = "")
{
    std::string list = std::string("[") + kPhotoDefault + "," + kMusicDefault + "," + kVideoDefault;
    // Without this check an empty `rest` would leave a comma in front of the closing bracket,
    // which is not valid JSON.
    if (!rest.empty()) {
        list += "," + rest;
    }
    return list + "]";
}

// Sets up the two sources of the effective list: the service links with the bin paths the fake
// share service answers, and the text of the configuration file. A test prepares what it needs of
// both and then loads; whatever it does not link has no default entry.
class EffectiveListTest : public testsupport::FakePlatformTest {
protected:
    // Makes one share resolvable. The path of its default entry is what remains of the target
    // after the length of the bin path: "/vol1/media/photo" with "/vol1" gives "/media/photo". The
    // target need not exist as a directory, because only the text of the link is read. It returns
    // void because ASSERT_EQ needs that, and a failed assertion leaves this helper but not the
    // calling test.
    static void linkShare(const std::string& share, const std::string& target,
                          const std::string& binPath)
    {
        const std::string link = testsupport::serviceLink(share);
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
        // The answer is registered for the target, not for the share, so two shares linked to one
        // target get the same bin path.
        fakeplatform::setBinPath(target, 0, binPath);
    }

    // Video lies on another volume than the other two, yet its entry path is "/video" all the
    // same: the volume is cut off with the bin path.
    static void linkAllShares()
    {
        linkShare("photo", "/vol1/photo", "/vol1");
        linkShare("music", "/vol1/music", "/vol1");
        linkShare("video", "/vol2/video", "/vol2");
    }

    // Writes the file directly and not through IndexFolderConfSave, so that a case can store text
    // no list would produce, such as an empty file or "garbage".
    static void storeText(const std::string& text)
    {
        testsupport::writeFile(testsupport::confPath(), text);
    }
};

TEST_F(EffectiveListTest, NoFileGivesTheThreeDefaultEntriesInOrder)
{
    linkAllShares();
    EXPECT_EQ(IndexFolderConfLoad(), parseJson(withDefaults()));
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

// The type is checked as well as the size, because a null Json::Value also has size 0.
TEST_F(EffectiveListTest, NoLinksAndNoFileGiveAnEmptyArray)
{
    const Json::Value list = IndexFolderConfLoad();
    EXPECT_TRUE(list.isArray());
    EXPECT_EQ(list.size(), 0u);
}

// ---- Stored lists, all three links resolvable ------------------------------

struct StoredCase {
    // Turned into the test name by caseName, so two cases must not have labels that give the same
    // name.
    const char* label;
    const char* stored;    // text of the configuration file
    // PHOTO, MUSIC and VIDEO stand for the unchanged default entries; expand() puts their text in
    // before parsing.
    const char* expected;  // JSON text of the effective list
};

// Each case runs with all three shares linked, so three default entries lead each expected list
// whatever is stored. A stored default entry changes only the flags of the entry with its path: in
// the first case "Mine" and "extra" vanish, while photo false and music true arrive. Flags it
// lacks become null and do not keep the default value, so {"path": "/video", "default": true} even
// clears the video flag.
const StoredCase kStoredCases[] = {
    {"stored default entry passes only its flags",
     R"([{"name": "Mine", "path": "/photo", "photo": false, "music": true, "video": false,
          "default": true, "extra": 1}])",
     R"([{"name": "Default Folder", "path": "/photo", "photo": false, "music": true,
          "video": false, "default": true}, MUSIC, VIDEO])"},
    {"flags of any type are copied",
     R"([{"path": "/music", "default": true, "photo": "yes", "music": null, "video": [1]}])",
     R"([PHOTO, {"name": "Default Folder", "path": "/music", "photo": "yes", "music": null,
          "video": [1], "default": true}, VIDEO])"},
    {"missing flags become null", R"([{"path": "/video", "default": true}])",
     R"([PHOTO, MUSIC, {"name": "Default Folder", "path": "/video", "photo": null,
          "music": null, "video": null, "default": true}])"},
    {"default read as a boolean", R"([{"path": "/video", "default": 1, "video": false}])",
     R"([PHOTO, MUSIC, {"name": "Default Folder", "path": "/video", "photo": null,
          "music": null, "video": false, "default": true}])"},
    {"stored default entry without a match is dropped",
     R"([{"path": "/gone", "default": true, "photo": true}])", "[PHOTO, MUSIC, VIDEO]"},
    {"other spellings of a default path do not match",
     R"([{"path": "/Photo", "default": true, "photo": false},
         {"path": "/photo//", "default": true, "photo": false},
         {"path": "photo/", "default": true, "photo": false}])",
     "[PHOTO, MUSIC, VIDEO]"},
    // As earlier versions stored it from a link whose target ended in "/".
    {"stored default path with one trailing slash matches",
     R"([{"path": "/music/", "default": true, "photo": true, "music": false, "video": true}])",
     R"([PHOTO, {"name": "Default Folder", "path": "/music", "photo": true, "music": false,
          "video": true, "default": true}, VIDEO])"},
    {"non-default entries follow in stored order",
     R"([{"path": "/b", "default": false}, {"path": "/a", "default": false, "x": [1]}])",
     R"([PHOTO, MUSIC, VIDEO, {"path": "/b", "default": false},
         {"path": "/a", "default": false, "x": [1]}])"},
    {"non-default entry with a default path is kept",
     R"([{"name": "Mine", "path": "/photo", "photo": false, "default": false}])",
     R"([PHOTO, MUSIC, VIDEO,
         {"name": "Mine", "path": "/photo", "photo": false, "default": false}])"},
    // A "default" with no boolean reading counts as false, also in the copies
    // passed over while a stored default entry is matched.
    {"default without a boolean reading is not a default entry",
     R"([{"path": "/photo", "default": "yes"}, {"path": "/music", "default": [true]},
         {"path": "/video", "default": {"on": true}},
         {"path": "/photo", "default": true, "photo": false, "music": true, "video": false}])",
     R"([{"name": "Default Folder", "path": "/photo", "photo": false, "music": true,
          "video": false, "default": true}, MUSIC, VIDEO,
         {"path": "/photo", "default": "yes"}, {"path": "/music", "default": [true]},
         {"path": "/video", "default": {"on": true}}])"},
    {"default zero is not a default entry", R"([{"path": "/photo", "default": 0}])",
     R"([PHOTO, MUSIC, VIDEO, {"path": "/photo", "default": 0}])"},
    {"entry without default gains a null default", R"([{"path": "/docs"}])",
     R"([PHOTO, MUSIC, VIDEO, {"path": "/docs", "default": null}])"},
    {"null element comes back as a null default", "[null]",
     R"([PHOTO, MUSIC, VIDEO, {"default": null}])"},
    {"matching adds a null path to earlier copies",
     R"([{"name": "no path"},
         {"path": "/photo", "default": true, "photo": true, "music": true, "video": true}])",
     R"([{"name": "Default Folder", "path": "/photo", "photo": true, "music": true,
          "video": true, "default": true}, MUSIC, VIDEO,
         {"name": "no path", "default": null, "path": null}])"},
    {"matching leaves later copies alone",
     R"([{"path": "/photo", "default": true, "photo": true, "music": true, "video": true},
         {"name": "no path"}])",
     R"([{"name": "Default Folder", "path": "/photo", "photo": true, "music": true,
          "video": true, "default": true}, MUSIC, VIDEO,
         {"name": "no path", "default": null}])"},
    {"empty array", "[]", "[PHOTO, MUSIC, VIDEO]"},
    {"empty file", "", "[PHOTO, MUSIC, VIDEO]"},
    {"no JSON value", "garbage", "[PHOTO, MUSIC, VIDEO]"},
    {"stored null", "null", "[PHOTO, MUSIC, VIDEO]"},
    {"stored string", R"("/photo")", "[PHOTO, MUSIC, VIDEO]"},
    {"stored number", "42", "[PHOTO, MUSIC, VIDEO]"},
    {"stored boolean", "true", "[PHOTO, MUSIC, VIDEO]"},
    // A stored object is taken as holding no elements.
    {"stored object", R"({"path": "/a", "default": false})", "[PHOTO, MUSIC, VIDEO]"},
    {"stored object keyed like an array",
     R"({"0": {"path": "/photo", "default": true, "photo": false}})", "[PHOTO, MUSIC, VIDEO]"},
    // Elements that are neither objects nor null are skipped.
    {"scalar and array elements are skipped",
     R"([1, "text", true, 2.5, [{"path": "/a"}], {"path": "/b"}, []])",
     R"([PHOTO, MUSIC, VIDEO, {"path": "/b", "default": null}])"},
    // A "path" that is not a string matches nothing and throws nothing.
    {"stored default path that is not a string",
     R"([{"path": ["/photo"], "default": true, "photo": false},
         {"path": {"p": "/music"}, "default": true, "music": false},
         {"path": 5, "default": true, "video": false},
         {"default": true, "photo": false}])",
     "[PHOTO, MUSIC, VIDEO]"},
    {"copied entry whose path is not a string stays as it is",
     R"([{"path": ["/photo"], "default": false},
         {"path": "/photo", "default": true, "photo": false, "music": false, "video": true}])",
     R"([{"name": "Default Folder", "path": "/photo", "photo": false, "music": false,
          "video": true, "default": true}, MUSIC, VIDEO,
         {"path": ["/photo"], "default": false}])"},
};

// Works on its own copy of the text and replaces names wherever they occur, inside strings too. A
// case must therefore not use PHOTO, MUSIC or VIDEO in capitals for anything else.
std::string expand(std::string text)
{
    const std::pair<const char*, const char*> names[] = {
        {"PHOTO", kPhotoDefault}, {"MUSIC", kMusicDefault}, {"VIDEO", kVideoDefault}};
    for (const auto& [name, entry] : names) {
        // Each search starts again at the front of the text. The loop still ends, because the
        // inserted entries contain "photo", "music" and "video" in lower case only and the search
        // is case sensitive.
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
            text.replace(at, strlen(name), entry);
        }
    }
    return text;
}

class StoredListTable : public EffectiveListTest,
                        public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredListTable, GivesTheEffectiveList)
{
    linkAllShares();
    storeText(GetParam().stored);
    Json::Value effective;
    // Reading a Json::Value as the wrong type can throw, and many cases store wrong types on
    // purpose. Stopping here reports the exception itself and not a difference between lists.
    ASSERT_NO_THROW(effective = IndexFolderConfLoad());
    // Both sides are compared as parsed values, so spacing and member order in the case texts play
    // no part. A member that is null still differs from one that is absent, which is what the
    // cases with added null members rely on.
    EXPECT_EQ(effective, parseJson(expand(GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(Stored, StoredListTable, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return caseName(info.param.label); });

// ---- Default entries that cannot be resolved, or share a path ---------------

TEST_F(EffectiveListTest, UnresolvableShareHasNoEntryAndItsStoredDefaultIsDropped)
{
    // Music stays without a link. Its stored default entry must not survive as an ordinary entry,
    // while "/music/live", stored with a false default, stays although no entry for "/music" is
    // left.
    linkShare("photo", "/vol1/photo", "/vol1");
    linkShare("video", "/vol2/video", "/vol2");
    storeText(R"([{"path": "/music", "default": true, "music": false},
                  {"path": "/music/live", "default": false}])");

    EXPECT_EQ(IndexFolderConfLoad(),
              parseJson(std::string("[") + kPhotoDefault + "," + kVideoDefault +
                        R"(, {"path": "/music/live", "default": false}])"));
}

TEST_F(EffectiveListTest, FailingBinPathIsLoggedAndItsShareLeftOut)
{
    linkShare("photo", "/vol1/photo", "/vol1");
    // The link is made by hand because linkShare would also register a bin path. Music thus has a
    // readable link that the share service cannot answer for, unlike a missing link, which logs
    // nothing.
    ASSERT_EQ(symlink("/vol7/music", testsupport::serviceLink("music").c_str()), 0);
    linkShare("video", "/vol2/video", "/vol2");

    EXPECT_EQ(IndexFolderConfLoad(),
              parseJson(std::string("[") + kPhotoDefault + "," + kVideoDefault + "]"));
    // Exactly one line: the two shares that resolve add nothing to the log, and the failure of
    // music does not keep video, which comes after it, out of the list.
    const auto lines = testsupport::syslogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "indexutils:62 Fail to get share bin path from [/vol7/music]");
}

// The target "/vol1/media/photo" less "/vol1" gives "/media/photo", so the stored entry for
// "/photo" finds no partner and is dropped, and only the second one passes its flags on.
TEST_F(EffectiveListTest, StoredDefaultMatchesTheDerivedPathNotTheShareName)
{
    linkShare("photo", "/vol1/media/photo", "/vol1");
    storeText(R"([{"path": "/photo", "default": true, "music": true},
                  {"path": "/media/photo", "default": true, "photo": false, "music": false,
                   "video": true}])");

    const Json::Value effective = IndexFolderConfLoad();
    // Photo is the only linked share. The size is asserted first because reading past the end of a
    // const array gives null, which would blur the failures below.
    ASSERT_EQ(effective.size(), 1u);
    EXPECT_EQ(effective[0]["path"], "/media/photo");
    EXPECT_EQ(effective[0]["photo"], false);
    EXPECT_EQ(effective[0]["video"], true);
}

TEST_F(EffectiveListTest, StoredFlagsReachEveryDefaultEntryWithThatPath)
{
    // Two service links to one directory give two default entries with one
    // path; a stored default entry for it changes both.
    linkShare("photo", "/vol1/media", "/vol1");
    linkShare("video", "/vol1/media", "/vol1");
    // All three flags are true, which is the default of neither entry: one starts with only photo
    // set, the other with only video. Each entry therefore shows a change if the stored flags
    // reached it.
    storeText(R"([{"path": "/media", "default": true, "photo": true, "music": true,
                   "video": true}])");

    const Json::Value effective = IndexFolderConfLoad();
    ASSERT_EQ(effective.size(), 2u);
    for (const Json::Value& entry : effective) {
        EXPECT_EQ(entry["path"], "/media");
        EXPECT_EQ(entry["photo"], true);
        EXPECT_EQ(entry["music"], true);
        EXPECT_EQ(entry["video"], true);
    }
}

// The last match wins as a whole, with no merging. The first entry sets photo false and music
// true; the second sets photo and video true and has no music, so music ends up null and not true.
TEST_F(EffectiveListTest, LaterStoredDefaultEntriesOverrideEarlierOnes)
{
    linkAllShares();
    storeText(R"([{"path": "/photo", "default": true, "photo": false, "music": true},
                  {"path": "/photo", "default": true, "photo": true, "video": true}])");

    // This is a copy of the element. A reference into the list returned by the call would dangle
    // after this statement.
    const Json::Value photo = IndexFolderConfLoad()[0];
    EXPECT_EQ(photo["photo"], true);
    EXPECT_TRUE(photo["music"].isNull());
    EXPECT_EQ(photo["video"], true);
}

// The effective list, saved as the stored list, loads back as it was: the
// stored default entries carry exactly the flags it shows.
TEST_F(EffectiveListTest, SavedEffectiveListLoadsBackUnchanged)
{
    linkAllShares();
    // Photo true and music false are the reverse of the music defaults, so a load that lost the
    // stored flags would not pass unnoticed.
    storeText(R"([{"name": "Default Folder", "path": "/music", "photo": true, "music": false,
                   "video": false, "default": true},
                  {"name": "Trip", "path": "/photo/2010/trip", "default": false}])");
    const Json::Value effective = IndexFolderConfLoad();
    // Three default entries and "Trip". The second load must give four again: the saved default
    // entries match the derived ones by path and are not added beside them.
    ASSERT_EQ(effective.size(), 4u);

    ASSERT_EQ(IndexFolderConfSave(effective), 0);
    EXPECT_EQ(IndexFolderConfLoad(), effective);
}

// ---- Side effects -------------------------------------------------------------

TEST_F(EffectiveListTest, LoadingNeitherWritesTheFileNorSignals)
{
    linkAllShares();
    // Neither entry is stored in the form the load returns: "/docs" gains a null default and
    // "/photo" gains a name and null flags. Writing the result back would therefore change the
    // text.
    const std::string text = R"([{"path": "/docs"}, {"path": "/photo", "default": true}])";
    storeText(text);

    IndexFolderConfLoad();
    EXPECT_EQ(testsupport::readFile(testsupport::confPath()), text);
    // The configuration file is the only name in its directory, so the load leaves no additional
    // file behind either.
    EXPECT_THAT(testsupport::listDir(testsupport::confDir()),
                ::testing::ElementsAre(testsupport::kConfFileName));
    // The bin path queries are left out of this list because resolving the links makes them.
    EXPECT_THAT(testsupport::eventsStartingWith(
                    {"DORVUProcSignalByPidFile", "VELKShareGet", "VELKShareSet", "DORVUExec"}),
                IsEmpty());
}

}  // namespace
