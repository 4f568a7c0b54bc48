// SPDX-License-Identifier: MIT
// Callers of earlier versions, over the host stand-in: changed entries given
// as null, [] or an empty object (Json::objectValue, "nothing changed") all
// mean none, and each apply stores its new list without a run, exactly as the
// others do. A new list given as {} stays refused (473, result 1, nothing
// changed): read as empty it would remove every stored entry. (A changed
// entries object with members is refused: see list_shape_test.cpp.)
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "integration/folder_proof_device.h"
#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using folderproof::storedList;
using folderproof::storeList;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::parseJson;
using testsupport::rooted;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const uint32_t kBit = 0x20;

void layOutDocsAndFilms()
{
    folderproof::layOutDevice(
        {{"docs", rooted("/vol1/docs"), kBit}, {"films", rooted("/vol2/films"), 0}},
        {"/vol1/docs/a", "/vol1/docs/b", "/vol2/films/f"});
}

struct NoChanges {
    const char* name;
    std::string json;
};

void PrintTo(const NoChanges& shape, std::ostream* out)
{
    *out << shape.name;
}

const NoChanges kNoChanges[] = {
    {"Null", "null"},
    {"EmptyList", "[]"},
    {"EmptyObject", "{}"},
};

class NoChangedEntriesTest : public ::testing::TestWithParam<NoChanges> {
protected:
    void SetUp() override { layOutDocsAndFilms(); }
};

TEST_P(NoChangedEntriesTest, StoresTheNewListWithoutARun)
{
    storeList(listOf(folderEntry("/docs/a")));
    const Json::Value newList =
        listOf(folderEntry("/docs/a"), folderEntry("/docs/b"), folderEntry("/films/f"));

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList, parseJson(GetParam().json)), 0);

    EXPECT_EQ(storedList(), newList);
    EXPECT_THAT(testsupport::indexerRuns(), IsEmpty()) << "nothing was changed or added";
    EXPECT_THAT(testsupport::syslogTexts(), IsEmpty());
    EXPECT_EQ(action.changedFolders, Json::Value(Json::arrayValue));
    EXPECT_EQ(testsupport::shareStatusInDB("films"), kBit) << "the bits follow the list";
}

INSTANTIATE_TEST_SUITE_P(Shapes, NoChangedEntriesTest, ::testing::ValuesIn(kNoChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NewListObjectTest, AnEmptyObjectAsTheNewListIsRefusedAndNothingChanges)
{
    layOutDocsAndFilms();
    storeList(listOf(folderEntry("/docs/a"), folderEntry("/films/f")));
    const std::string bytesBefore = folderproof::confBytes();
    const auto sharesBefore = testsupport::readShareDB();

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(Json::Value(Json::objectValue), Json::Value(Json::arrayValue)), 1);

    EXPECT_THAT(testsupport::syslogTexts(),
                ElementsAre("indexutils:473 IndexFolderActionConfSave failed."));
    EXPECT_EQ(folderproof::confBytes(), bytesBefore);
    EXPECT_THAT(folderproof::confFolderWithoutLocks(), ElementsAre("index_folder.conf"));
    EXPECT_EQ(testsupport::readShareDB(), sharesBefore);
    EXPECT_THAT(testsupport::indexerRuns(), IsEmpty());
}

}  // namespace
