// SPDX-License-Identifier: MIT
// An indexer run that saves another list, over the host stand-in: the tool
// replaces the configuration file (a whole list, renamed into place as any
// save does) at one of the apply's runs, before the share-bit step (a
// deleted folder's run) or after it (an added folder's run). The apply
// returns 0, and afterwards the bits follow the list that is stored then,
// not the apply's own. A list that a run leaves cut short is followed by
// no bit.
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

// A run that leaves a list cut short: no bit follows the fragment, neither
// in the apply (which runs all it owes) nor in a recovery, which says why
// and returns 1.
class CutShortDuringARunTest : public OwedWorkTest {};

TEST_F(CutShortDuringARunTest, NoBitFollowsTheFragment)
{
    writeStoredFile(entriesOf({"/docs/a", "/misc/q"}, "v1"));
    const Json::Value newList = entriesOf({"/pub/x", "/misc/q"}, "v1");
    // The apply's list without the end of its text: it reads as no list.
    const std::string text = newList.toStyledString();
    const std::string cutFile = testsupport::rooted("/var/lib/velk/cut.conf");
    testsupport::makeDirs(testsupport::rooted("/var/lib/velk"));
    testsupport::writeFile(cutFile, text.substr(0, text.size() / 2));
    const std::string temp = confPath() + ".proof-tmp";
    // At the run after the bit step: the bits follow the apply's own list.
    installTriggeredIndexer(3,
                            "cp " + shellQuoted(cutFile) + " " + shellQuoted(temp) + " && mv " +
                                shellQuoted(temp) + " " + shellQuoted(confPath()),
                            "");

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList, entriesOf({"/pub/x"}, "v1")), 0);
    const auto bitsOfTheApply = sharesFollowing(newList, sharesBefore());
    EXPECT_EQ(testsupport::readShareDB(), bitsOfTheApply);
    EXPECT_EQ(loggedLines("indexutils:452 ").size(), 1u);
    // The bit step is still owed: by every apply and recovery, no queue file.
    EXPECT_EQ(loggedLines("indexutils:481 ").size(), 1u);
    EXPECT_EQ(testsupport::indexerRuns(),
              (std::vector<std::string>{forgetRun("/docs/a"), addRun("/docs/a"),
                                        forgetRun("/pub/x"), addRun("/pub/x")}));

    testsupport::clearSyslog();
    EXPECT_EQ(RecoverIndexFolderApply(), 1);
    EXPECT_EQ(testsupport::readShareDB(), bitsOfTheApply);
    EXPECT_EQ(
        loggedLines("indexutils:452 "),
        (std::vector<std::string>{"indexutils:452 share index folder bits left as they are: " +
                                  confPath() + " is damaged"}));
    EXPECT_EQ(testsupport::readFile(confPath()), text.substr(0, text.size() / 2));
}
