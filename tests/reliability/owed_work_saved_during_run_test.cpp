// An indexer run that saves another list, over the host stand-in: the tool
// replaces the configuration file (a whole list, renamed into place as any
// save does) at one of the apply's runs, before the share-bit step (a
// deleted folder's run) or after it (an added folder's run). The apply
// returns 0, and afterwards the bits follow the list that is stored then,
// not the apply's own.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "owed_work_fixture.h"

using namespace VELKIndexUtils;
using namespace applyproof;

namespace {

struct SaveAt {
    const char* name;
    int run;  // counted from 1: -D /docs/a, -A /docs/a, -D /pub/x, -A /pub/x
};

void PrintTo(const SaveAt& at, std::ostream* out)
{
    *out << at.name;
}

const SaveAt kSaves[] = {
    {"BeforeTheBitStep", 1},
    {"AfterTheBitStep", 3},
    {"AtTheLastRun", 4},
};

class SavedDuringARunTest : public OwedWorkTest, public ::testing::WithParamInterface<SaveAt> {};

TEST_P(SavedDuringARunTest, TheBitsFollowTheListStoredAfterwards)
{
    writeStoredFile(entriesOf({"/docs/a", "/misc/q"}, "v1"));
    // Neither of the apply's shares but /misc: every bit the apply would set
    // from its own list is wrong for the saved one.
    const Json::Value saved = entriesOf({"/media/m"}, "saved");
    const std::string savedFile = testsupport::rooted("/var/lib/velk/saved.conf");
    testsupport::makeDirs(testsupport::rooted("/var/lib/velk"));
    testsupport::writeFile(savedFile, saved.toStyledString());
    const std::string temp = confPath() + ".proof-tmp";
    installTriggeredIndexer(GetParam().run,
                            "cp " + shellQuoted(savedFile) + " " + shellQuoted(temp) + " && mv " +
                                shellQuoted(temp) + " " + shellQuoted(confPath()),
                            "");

    IndexFolderAction action;
    const Json::Value newList = entriesOf({"/pub/x", "/misc/q"}, "v1");
    EXPECT_EQ(action.onApply(newList, entriesOf({"/pub/x"}, "v1")), 0);

    EXPECT_EQ(readStoredFile().list, saved);
    expectBitsFollowTheStoredList();
    EXPECT_EQ(testsupport::indexerRuns(),
              (std::vector<std::string>{forgetRun("/docs/a"), addRun("/docs/a"),
                                        forgetRun("/pub/x"), addRun("/pub/x")}));
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

INSTANTIATE_TEST_SUITE_P(Saves, SavedDuringARunTest, ::testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
