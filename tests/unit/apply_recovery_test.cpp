// SPDX-License-Identifier: MIT
// RecoverIndexFolderApply over the recording fake: what an interrupted apply
// owes (the journal's folders, "-D" then "-A" each, in the order deleted,
// added, updated) and the share bits in step with the stored list are done
// once; a failure keeps the journal; leftovers of interrupted writes go.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply/apply_recovery.h"
#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using fakeplatform::reindexEvents;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::operator+;
using testsupport::rooted;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Log = std::vector<std::string>;

// The journal an earlier release left, and the queue that takes its place.
std::string journalPath()
{
    return testsupport::confDir() + "/index_folder.conf.journal";
}

std::string owedQueuePath()
{
    return testsupport::confDir() + "/index_folder.conf.owed";
}

// The share "docs" at <sandbox>/vol1/docs with the folders a and b, and the
// share "media" at <sandbox>/vol2/media, which holds no entry.
class ApplyRecoveryTest : public testsupport::FakePlatformTest {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        for (const char* dir : {"/vol1/docs/a", "/vol1/docs/b", "/vol2/media"}) {
            testsupport::makeDirs(rooted(dir));
        }
        fakeplatform::addShare("docs", docs(""), 0x00);
        fakeplatform::addShare("media", rooted("/vol2/media"), 0x21);
    }

    static std::string docs(const std::string& folder)
    {
        return rooted("/vol1/docs") + (folder.empty() ? "" : "/" + folder);
    }

    static void storeList(const Json::Value& list)
    {
        testsupport::writeFile(testsupport::confPath(), list.toStyledString());
    }

    static Log effects()
    {
        return testsupport::eventsStartingWith({"DORVUExec", "VELKShareSet", "syslog"});
    }
};

TEST_F(ApplyRecoveryTest, FinishesAnEarlierReleasesJournalInOrder)
{
    storeList(listOf(folderEntry("/docs/a")));
    testsupport::writeFile(journalPath(), R"({"deleted": ["/docs/b"], "added": ["/docs/a"],
                                             "updated": ["/nosuch/x", "/docs/a"]})");

    EXPECT_EQ(RecoverIndexFolderApply(), 0);

    // The deleted folder, then the bits (following the stored list; the
    // media share's other bit stays), then the added folder, whose second
    // mention owes no second pair. The unknown share has no runs.
    EXPECT_THAT(effects(),
                ElementsAreArray(reindexEvents(docs("b")) +
                                 Log{"VELKShareSet docs 0x20 -> 0", "VELKShareSet media 0x1 -> 0"} +
                                 reindexEvents(docs("a"))));
    EXPECT_FALSE(testsupport::pathExists(journalPath()));
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// The account tells what was done, as it was done: the folders whose owed
// runs are done, the unknown share's, which owes none (its pair is done
// without a run), the bits stored; and what was owed before.
TEST_F(ApplyRecoveryTest, TheAccountTellsTheFoldersAndBitsItDid)
{
    storeList(listOf(folderEntry("/docs/a")));
    testsupport::writeFile(journalPath(), R"({"deleted": ["/docs/b"], "added": ["/docs/a"],
                                             "updated": ["/nosuch/x"]})");

    const RecoveryAccount account = recoverIndexFolderApplyTelling();

    EXPECT_EQ(account.result, 0);
    const std::vector<std::string> folders{"/docs/b", "/docs/a", "/nosuch/x"};
    EXPECT_EQ(account.foldersOwedBefore, folders);
    EXPECT_EQ(account.foldersDone, (std::vector<std::string>{"/docs/b", "/docs/a"}));
    EXPECT_EQ(account.foldersWithoutRuns, std::vector<std::string>{"/nosuch/x"});
    EXPECT_THAT(account.foldersGivenUp, IsEmpty());
    EXPECT_THAT(account.foldersStillOwed, IsEmpty());
    std::vector<std::string> bits;
    for (const ShareBitChange& change : account.bitsChanged) {
        bits.push_back(change.share + (change.set ? " set" : " cleared"));
    }
    EXPECT_EQ(bits, (std::vector<std::string>{"docs set", "media cleared"}));
    EXPECT_FALSE(account.bitsStillOwed);
    EXPECT_FALSE(account.nothingOwed());
    EXPECT_FALSE(account.carriedOutByRunningApply);

    const RecoveryAccount again = recoverIndexFolderApplyTelling();
    EXPECT_EQ(again.result, 0);
    EXPECT_TRUE(again.nothingOwed());
}

// A folder whose "-A" fails at its last attempt, in a round where another
// folder's succeeded, is given up: the account says so, and never that its
// runs are done.
TEST_F(ApplyRecoveryTest, TheAccountTellsAFolderGivenUpApartFromOneDone)
{
    storeList(listOf(folderEntry("/docs/a"), folderEntry("/docs/b")));
    testsupport::writeFile(owedQueuePath(),
                           "{\"owedWork\":1,\"steps\":3}\n[\"bits\"]\n"
                           "[\"added\",\"/docs/a\",0]\n"
                           "[\"added\",\"/docs/b\",2]\n");
    fakeplatform::failIndexerRun("-A", docs("b"), 0x1007F);

    const RecoveryAccount account = recoverIndexFolderApplyTelling();

    EXPECT_EQ(account.foldersDone, std::vector<std::string>{"/docs/a"});
    EXPECT_EQ(account.foldersGivenUp, std::vector<std::string>{"/docs/b"});
    EXPECT_THAT(account.foldersWithoutRuns, IsEmpty());
    EXPECT_THAT(account.foldersStillOwed, IsEmpty());
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// A stored list that does not read whole: the owed runs run, no bit is
// stored, and the account says why the bits stay owed.
TEST_F(ApplyRecoveryTest, TheAccountTellsThatADamagedListLeftEveryBitAlone)
{
    testsupport::writeFile(testsupport::confPath(), "[{\"path\": \"/docs/a\"");
    testsupport::writeFile(journalPath(), R"({"deleted": [], "added": ["/docs/a"],
                                             "updated": []})");

    const RecoveryAccount account = recoverIndexFolderApplyTelling();

    EXPECT_EQ(account.result, 1);
    EXPECT_THAT(testsupport::eventsStartingWith({"VELKShareSet"}), IsEmpty());
    EXPECT_EQ(account.foldersDone, std::vector<std::string>{"/docs/a"});
    EXPECT_TRUE(account.bitsStillOwed);
    EXPECT_EQ(account.storedList, StoredListReading::Damaged);
    EXPECT_THAT(account.bitsChanged, IsEmpty());
}

TEST_F(ApplyRecoveryTest, WithNothingOwedItOnlyBringsTheBitsInStep)
{
    // As a bare IndexFolderConfSave leaves them: the list changed, the bits not.
    storeList(listOf(folderEntry("/docs/b")));

    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_THAT(effects(), ElementsAreArray(
                               Log{"VELKShareSet docs 0x20 -> 0", "VELKShareSet media 0x1 -> 0"}));

    testsupport::clearEvents();
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_THAT(effects(), IsEmpty()) << "a device in step is only looked at";
}

// Its folders are unknown: it is kept aside for a person, and only the
// bits, which every journal owes, are done.
TEST_F(ApplyRecoveryTest, AJournalThatCannotBeReadOwesTheShareBitsOnlyAndIsSetAside)
{
    storeList(listOf(folderEntry("/docs/a")));
    const std::string fixed = testsupport::journalSetAsideName();
    for (const char* text : {"", "{\"deleted\": [\"/docs/b\"", "[]", R"({"deleted": [7]})"}) {
        fakeplatform::addShare("docs", docs(""), 0x00);
        fakeplatform::addShare("media", rooted("/vol2/media"), 0x01);
        for (const std::string& old : testsupport::setAsideFiles(fixed)) {
            unlink(old.c_str());
        }
        testsupport::clearEvents();
        testsupport::writeFile(journalPath(), text);

        EXPECT_EQ(RecoverIndexFolderApply(), 0) << text;

        const std::vector<std::string> asideFiles = testsupport::setAsideFiles(fixed);
        ASSERT_EQ(asideFiles.size(), 1u) << text;
        const std::string& aside = asideFiles.front();
        EXPECT_THAT(effects(),
                    ElementsAreArray(Log{"syslog 3 indexutils:484 " + journalPath() +
                                             " cannot be a record of owed work (does not read as "
                                             "a journal); moved aside to " +
                                             aside,
                                         "VELKShareSet docs 0x20 -> 0"}))
            << text;
        EXPECT_FALSE(testsupport::pathExists(journalPath())) << text;
        EXPECT_EQ(testsupport::readFile(aside), text);
    }
}

TEST_F(ApplyRecoveryTest, AShareDatabaseThatCannotBeOpenedKeepsTheWorkOwed)
{
    storeList(listOf(folderEntry("/docs/a")));
    testsupport::writeFile(journalPath(),
                           R"({"deleted": [], "added": ["/docs/a"], "updated": []})");
    fakeplatform::failShareDBOpen(0x42);

    EXPECT_EQ(RecoverIndexFolderApply(), 1);

    // The added folder waits for its share's bit; the journal's work is in
    // the queue now.
    EXPECT_THAT(effects(),
                ElementsAreArray(Log{"syslog 3 indexutils:409 [42]VELKShareDBOpenFile failed"}));
    EXPECT_FALSE(testsupport::pathExists(journalPath()));
    EXPECT_TRUE(testsupport::pathExists(owedQueuePath()));

    fakeplatform::reset();
    fakeplatform::addShare("docs", docs(""), 0x00);
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_THAT(effects(),
                ElementsAreArray(Log{"VELKShareSet docs 0x20 -> 0"} + reindexEvents(docs("a"))));
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

TEST_F(ApplyRecoveryTest, AStoredListThatCannotBeReadLeavesTheBitsAlone)
{
    // Brought in step with a list it cannot read, every bit would be cleared.
    fakeplatform::addShare("docs", docs(""), 0x20);
    testsupport::makeDirs(testsupport::confPath());

    EXPECT_EQ(RecoverIndexFolderApply(), 1);

    EXPECT_THAT(testsupport::eventsStartingWith({"VELKShareSet"}), IsEmpty());
    EXPECT_EQ(fakeplatform::shareStatus("docs"), 0x20u);
}

TEST_F(ApplyRecoveryTest, LeftoversOfInterruptedWritesAreRemoved)
{
    storeList(listOf(folderEntry("/docs/a")));
    const std::string leftovers[] = {testsupport::confTempPath(), owedQueuePath() + ".tmp",
                                     journalPath() + ".tmp"};
    for (const std::string& leftover : leftovers) {
        testsupport::writeFile(leftover, "[ {\"path\" : \"/docs/");
    }

    EXPECT_EQ(RecoverIndexFolderApply(), 0);

    for (const std::string& leftover : leftovers) {
        EXPECT_FALSE(testsupport::pathExists(leftover)) << leftover;
    }
    EXPECT_EQ(testsupport::readFile(testsupport::confPath()),
              listOf(folderEntry("/docs/a")).toStyledString());
}

TEST_F(ApplyRecoveryTest, WithoutAConfigurationDirectoryTheBitsFollowTheEmptyList)
{
    fakeplatform::addShare("docs", docs(""), 0x20);
    testsupport::removeTree(testsupport::confDir());

    EXPECT_EQ(RecoverIndexFolderApply(), 0);

    EXPECT_THAT(effects(),
                ElementsAreArray(Log{"VELKShareSet docs 0x0 -> 0", "VELKShareSet media 0x1 -> 0"}));
    EXPECT_FALSE(testsupport::pathExists(testsupport::confDir()));
}

}  // namespace
