// SPDX-License-Identifier: MIT
// Lists that are no lists, over the host stand-in:
//   - changed entries that are not a list (an object, even one that is an
//     entry, a string, a number, a boolean) are refused: 473, result 1,
//     nothing stored, signalled, run or changed; null stays the empty list;
//   - FindIndexFolderByPath on a value that is neither a list nor null is -1;
//   - a stored file that starts with a UTF-8 byte order mark is the list it
//     holds, so an apply misses none of its deletions.
#include <memory>
#include <string>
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
using testsupport::operator+;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::parseJson;
using testsupport::rooted;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const uint32_t kBit = 0x20;

// ---- Changed entries that are not a list -----------------------------------

struct Shape {
    const char* name;
    std::string json;
    bool isList;  // null: taken as the empty list
};

const Shape kShapes[] = {
    {"EntryObject", R"({"path": "/docs/b", "video": true})", false},
    {"String", R"("/docs/b")", false},
    {"EmptyString", R"("")", false},
    {"Number", "1", false},
    {"Zero", "0", false},
    {"True", "true", false},
    {"False", "false", false},
    {"Null", "null", true},
};

void PrintTo(const Shape& shape, std::ostream* out)
{
    *out << shape.name;
}

class ListShapeTest : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override
    {
        folderproof::layOutDocsAndFilms(kBit, 0);
        indexDaemon_ =
            std::make_unique<testsupport::RecordingDaemon>(rooted("/var/run/velkindexd.pid"));
        mediaServer_ = std::make_unique<testsupport::RecordingDaemon>(rooted("/var/run/dms.pid"));
    }

    static Json::Value shape() { return parseJson(GetParam().json); }

    std::unique_ptr<testsupport::RecordingDaemon> indexDaemon_;
    std::unique_ptr<testsupport::RecordingDaemon> mediaServer_;
};

TEST_P(ListShapeTest, ChangedEntriesThatAreNoListAreRefused)
{
    const Json::Value before = listOf(folderEntry("/docs/a"));
    storeList(before);
    const std::string bytesBefore = folderproof::confBytes();

    const auto sharesBefore = testsupport::readShareDB();
    const Json::Value newList =
        listOf(folderEntry("/docs/a"), folderEntry("/docs/b"), folderEntry("/films/f"));

    IndexFolderAction action;
    const int result = action.onApply(newList, shape());

    if (GetParam().isList) {
        // Nothing was added: /docs/b and /films/f are stored without runs.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(storedList(), newList);
        EXPECT_THAT(testsupport::indexerRuns(), IsEmpty());
        EXPECT_EQ(testsupport::shareStatusInDB("films"), kBit) << "the bits follow the list";
        EXPECT_FALSE(folderproof::signalsBeforeMarker(*indexDaemon_).empty());
        return;
    }
    EXPECT_EQ(result, 1);
    EXPECT_THAT(testsupport::syslogTexts(),
                ElementsAre("indexutils:473 IndexFolderActionConfSave failed."));
    EXPECT_EQ(folderproof::confBytes(), bytesBefore);
    EXPECT_THAT(folderproof::confFolderWithoutLocks(), ElementsAre("index_folder.conf"));
    EXPECT_EQ(testsupport::readShareDB(), sharesBefore);
    EXPECT_THAT(testsupport::indexerRuns(), IsEmpty());
    EXPECT_THAT(folderproof::signalsBeforeMarker(*indexDaemon_), IsEmpty());
    EXPECT_THAT(folderproof::signalsBeforeMarker(*mediaServer_), IsEmpty());
}

TEST_P(ListShapeTest, TheLookupInAValueThatIsNoListFails)
{
    int result = 0;
    const std::string found = folderproof::lookUp(shape(), "/docs/b", result);
    EXPECT_EQ(result, GetParam().isList ? 0 : -1) << "an existing folder, and no list";
    EXPECT_EQ(found, "<none>");
}

INSTANTIATE_TEST_SUITE_P(Shapes, ListShapeTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A stored file that starts with a byte order mark ----------------------

const char kByteOrderMark[] = "\xEF\xBB\xBF";

TEST(ByteOrderMarkTest, TheStoredListIsReadAndItsDeletionsAreRun)
{
    folderproof::layOutDocsAndFilms(kBit, kBit);
    const Json::Value stored =
        listOf(folderEntry("/docs/a"), folderEntry("/docs/b"), folderEntry("/films/f"));
    testsupport::writeFile(folderproof::confPath(), kByteOrderMark + stored.toStyledString());

    EXPECT_EQ(IndexFolderConfOpen(), stored);
    EXPECT_EQ(IndexFolderConfLoad(), stored);

    IndexFolderAction action;
    ASSERT_EQ(action.onApply(listOf(folderEntry("/docs/a")), Json::Value(Json::arrayValue)), 0);
    EXPECT_THAT(testsupport::indexerRuns(),
                ElementsAreArray(runsOf(rooted("/vol1/docs/b")) + runsOf(rooted("/vol2/films/f"))));
    EXPECT_EQ(testsupport::shareStatusInDB("films"), 0u);
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), kBit);
    // What the writer stores carries no mark.
    const std::string text = testsupport::readFile(folderproof::confPath());
    EXPECT_NE(text.compare(0, 3, kByteOrderMark), 0);
    EXPECT_EQ(parseJson(text), listOf(folderEntry("/docs/a")));
}

}  // namespace
