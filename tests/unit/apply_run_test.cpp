// SPDX-License-Identifier: MIT
// The whole apply, seen as one ordered log of its effects: the state of the
// configuration file whenever a daemon is signalled, each signal, each run
// of the indexer tool, each look at the share database and each store of a
// share record, and every line sent to the system log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "config/file_lock.h"
#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using fakeplatform::reindexEvents;
using testsupport::listOf;
using testsupport::operator+;
using testsupport::parseJson;
using testsupport::rooted;
using testsupport::folderEntry;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Log = std::vector<std::string>;

// An empty array, not a null value: jsoncpp compares types first, so a result member equals this
// only if it is an array without entries.
const Json::Value kNone(Json::arrayValue);

// "conf [/docs/a /docs/b]": the paths the configuration file holds, or
// "conf absent".
std::string confState()
{
    // A file that was removed must read differently from one that holds an empty list, which would
    // give "conf []".
    if (!testsupport::pathExists(testsupport::confPath())) {
        return "conf absent";
    }
    const Json::Value stored = parseJson(testsupport::readFile(testsupport::confPath()));
    std::string text = "conf [";
    for (Json::ArrayIndex i = 0; i < stored.size(); ++i) {
        text += (i == 0 ? "" : " ") + stored[i]["path"].asString();
    }
    return text + "]";
}

// Both daemons signalled, each seeing the file in the given state.
Log signalled(const std::string& state)
{
    // The signal hook set in SetUp records the state before the fake records the signal itself, so
    // each signal takes two lines and one call stands for four. An apply that stores a list
    // expects this block twice: once from the save, once from the apply that follows it.
    return {state, "DORVUProcSignalByPidFile " + testsupport::indexDaemonPidFile() + " 12", state,
            "DORVUProcSignalByPidFile " + testsupport::mediaServerPidFile() + " 18"};
}

Log stores(const Log& storeEvents)
{
    // The walk opens the database whether or not a bit has to change, so stores({}) stands for a
    // walk that found the bits in step.
    return Log{"VELKShareDBOpen -> ok"} + storeEvents;
}

const std::string kSaveFailed = "syslog 3 indexutils:473 IndexFolderActionConfSave failed.";

std::string owedQueuePath()
{
    return testsupport::confDir() + "/index_folder.conf.owed";
}

// Built during program initialization, before a fixture has run, so it matches the log only while
// confDir() gives the same directory then as it does inside a test.
const std::string kWorkOwed =
    "syslog 3 indexutils:481 IndexFolderAction stopped after the store; "
    "the work it owes is kept in " +
    owedQueuePath();

// Two shares with real folders: "docs" in /vol1/docs (a, b, c) and "media"
// in /vol2/media (m). Both start with their index folder bit clear.
class ApplySequenceTest : public testsupport::FakePlatformTest {
protected:
    // The hook is what puts the file's state into the event log. Without it the "conf ..." lines
    // that signalled() expects would be absent, and nothing would prove that the file was already
    // replaced or removed when a daemon heard of it. Tests that need a bit set add the share again
    // with another status, which replaces the one given here.
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        for (const char* dir : {"/vol1/docs/a", "/vol1/docs/b", "/vol1/docs/c", "/vol2/media/m"}) {
            testsupport::makeDirs(rooted(dir));
        }
        fakeplatform::addShare("docs", docs(""));
        fakeplatform::addShare("media", media(""));
        fakeplatform::setSignalHook([] { testsupport::recordEvent(confState()); });
    }

    // An empty name gives the share's root without a trailing slash; docs("a") gives
    // <sandbox>/vol1/docs/a, the disk path that the indexer runs carry.
    static std::string docs(const std::string& folder)
    {
        return rooted("/vol1/docs") + (folder.empty() ? "" : "/" + folder);
    }
    static std::string media(const std::string& folder)
    {
        return rooted("/vol2/media") + (folder.empty() ? "" : "/" + folder);
    }

    // Writes the file directly, not through an apply, so a test can also start from a list that is
    // out of step with the share bits.
    static void store(const Json::Value& list)
    {
        testsupport::writeFile(testsupport::confPath(), list.toStyledString());
    }

    // Both logs are emptied first, so effects() covers a single apply even when a test makes
    // several. The result starts at -1, which is neither success (0) nor failure (1): if onApply
    // throws, the caller's check of the result fails as well.
    int apply(const Json::Value& newList, const Json::Value& changed)
    {
        testsupport::clearEvents();
        testsupport::clearSyslog();
        int result = -1;
        EXPECT_NO_THROW(result = action.onApply(newList, changed));
        return result;
    }

    // Keeps the events with these prefixes in the one order in which they were recorded, which is
    // what lets a test compare signals, runs, share stores and log lines against each other. An
    // event of another kind is dropped here and cannot fail a test.
    static Log effects()
    {
        return testsupport::eventsStartingWith({"conf ", "DORVUProcSignalByPidFile", "DORVUExec",
                                                "VELKShareDBOpen", "VELKShareSet", "syslog"});
    }

    // One object serves each apply of a test, so its lists describe the latest call, and a second
    // apply also shows that nothing is carried over from the first.
    IndexFolderAction action;
};

// The file's identity and modification time, set back an hour first so
// that a rewrite within the same clock tick still shows.
struct FileMark {
    ino_t inode = 0;
    timespec modified{};
};

FileMark markOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_mtim};
}

FileMark agedMarkOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec - 3600, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    return markOf(path);
}

void expectSameMark(const FileMark& before, const FileMark& after)
{
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
}

TEST_F(ApplySequenceTest, NothingChangedKeepsTheFileSignalsTwiceAndOnlyLooksAtTheShares)
{
    fakeplatform::addShare("docs", docs(""), 0x20);
    Json::Value list = listOf(folderEntry("/docs/a"), folderEntry("/docs/b"));
    // Longer than the buffers the text is compared through.
    list[1]["note"] = std::string(200 * 1000, 'n');
    store(list);
    const std::string stored = testsupport::readFile(testsupport::confPath());
    const FileMark before = agedMarkOf(testsupport::confPath());

    EXPECT_EQ(apply(list, kNone), 0);

    // The share bits are in step: one walk of the database that stores nothing.
    EXPECT_THAT(effects(), ElementsAreArray(signalled("conf [/docs/a /docs/b]") +
                                            signalled("conf [/docs/a /docs/b]") + stores({})));
    // Byte for byte the text a store would write: neither written nor renamed.
    expectSameMark(before, markOf(testsupport::confPath()));
    EXPECT_EQ(testsupport::readFile(testsupport::confPath()), stored);
    EXPECT_FALSE(testsupport::pathExists(testsupport::confPath() + ".tmp"));
}

// The same entries in another text are stored again: only a byte-identical
// text is kept. The list that differs only by a trailing byte, by a byte
// order mark, by its layout, or by one entry's media types.
TEST_F(ApplySequenceTest, AStoredTextThatDiffersInAnyByteIsRewritten)
{
    fakeplatform::addShare("docs", docs(""), 0x20);
    const Json::Value list = listOf(folderEntry("/docs/a"), folderEntry("/docs/b"));
    Json::Value otherTypes = list;
    otherTypes[1]["media_types"] = "music";
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    const std::string styled = list.toStyledString();
    for (const std::string& text :
         {styled + " ", "\xEF\xBB\xBF" + styled, Json::writeString(compact, list) + "\n",
          otherTypes.toStyledString(), styled.substr(0, styled.size() - 1)}) {
        SCOPED_TRACE(text);
        testsupport::writeFile(testsupport::confPath(), text);
        const FileMark before = agedMarkOf(testsupport::confPath());

        EXPECT_EQ(apply(list, kNone), 0);

        const FileMark after = markOf(testsupport::confPath());
        EXPECT_NE(after.inode, before.inode);
        EXPECT_EQ(testsupport::readFile(testsupport::confPath()), styled);
        EXPECT_THAT(effects(), ElementsAreArray(signalled("conf [/docs/a /docs/b]") +
                                                signalled("conf [/docs/a /docs/b]") + stores({})));
    }
}

// Through a link: the file at its end is the one compared and kept.
TEST_F(ApplySequenceTest, AnUnchangedFileBehindALinkIsKeptAndTheLinkStays)
{
    fakeplatform::addShare("docs", docs(""), 0x20);
    const Json::Value list = listOf(folderEntry("/docs/a"));
    const std::string target = testsupport::confDir() + "/elsewhere.conf";
    testsupport::writeFile(target, list.toStyledString());
    ASSERT_EQ(symlink(target.c_str(), testsupport::confPath().c_str()), 0);
    const FileMark before = agedMarkOf(target);

    EXPECT_EQ(apply(list, kNone), 0);

    expectSameMark(before, markOf(target));
    struct stat link {};
    ASSERT_EQ(lstat(testsupport::confPath().c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_THAT(effects(), ElementsAreArray(signalled("conf [/docs/a]") +
                                            signalled("conf [/docs/a]") + stores({})));
}

// /docs/a is stored, listed and changed, so it counts as updated. /docs/b is listed but not
// changed and gets no runs. The set of shares in use stays the same, so no bit is stored.
TEST_F(ApplySequenceTest, ChangedFlagsOnlyReindexTheUpdatedFolders)
{
    fakeplatform::addShare("docs", docs(""), 0x20);
    store(listOf(folderEntry("/docs/a"), folderEntry("/docs/b")));
    const Json::Value list = listOf(folderEntry("/docs/a", true), folderEntry("/docs/b"));

    EXPECT_EQ(apply(list, listOf(folderEntry("/docs/a", true))), 0);

    EXPECT_THAT(effects(), ElementsAreArray(signalled("conf [/docs/a /docs/b]") +
                                            signalled("conf [/docs/a /docs/b]") + stores({}) +
                                            reindexEvents(docs("a"))));
    // confState() shows paths alone, so this comparison is what proves that the changed flag
    // reached the file.
    EXPECT_EQ(parseJson(testsupport::readFile(testsupport::confPath())), list);
    EXPECT_EQ(action.updatedFolders, listOf(folderEntry("/docs/a", true)));
}

// Both entries are passed as changed; the stored list tells them apart, making /docs/a updated and
// /media/m added. The docs bit starts clear although the stored list names /docs/a, so the walk
// sets it along with the bit of media.
TEST_F(ApplySequenceTest, AnAddedFolderRunsAfterTheShareWalkAndBeforeTheUpdatedOnes)
{
    store(listOf(folderEntry("/docs/a")));
    const Json::Value list = listOf(folderEntry("/docs/a", true), folderEntry("/media/m"));

    EXPECT_EQ(apply(list, listOf(folderEntry("/docs/a", true), folderEntry("/media/m"))), 0);

    EXPECT_THAT(effects(),
                ElementsAreArray(
                    signalled("conf [/docs/a /media/m]") + signalled("conf [/docs/a /media/m]") +
                    stores({"VELKShareSet docs 0x20 -> 0", "VELKShareSet media 0x20 -> 0"}) +
                    reindexEvents(media("m")) + reindexEvents(docs("a"))));
    EXPECT_EQ(action.addedFolders, listOf(folderEntry("/media/m")));
    EXPECT_EQ(action.updatedFolders, listOf(folderEntry("/docs/a", true)));
    EXPECT_EQ(action.deletedFolders, kNone);
}

// The runs for /media/m come while the media bit is still set; the walk then clears it, 0x20 to
// 0x0. The docs bit stays, since /docs/a is still listed.
TEST_F(ApplySequenceTest, ARemovedFolderRunsFirstThenTheShareWalk)
{
    fakeplatform::addShare("docs", docs(""), 0x20);
    fakeplatform::addShare("media", media(""), 0x20);
    store(listOf(folderEntry("/docs/a"), folderEntry("/media/m")));

    EXPECT_EQ(apply(listOf(folderEntry("/docs/a")), kNone), 0);

    EXPECT_THAT(
        effects(),
        ElementsAreArray(signalled("conf [/docs/a]") + signalled("conf [/docs/a]") +
                         reindexEvents(media("m")) + stores({"VELKShareSet media 0x0 -> 0"})));
    EXPECT_EQ(action.deletedFolders, listOf(folderEntry("/media/m")));
}

// From [a, b] to [b, c] with b and c changed: a is deleted, c added and b updated. The bit store
// sits between the deleted and the added folder, so the share is marked before a new folder of it
// is indexed.
TEST_F(ApplySequenceTest, DeletedAddedAndUpdatedFoldersRunInThatOrder)
{
    store(listOf(folderEntry("/docs/a"), folderEntry("/docs/b")));
    const Json::Value list = listOf(folderEntry("/docs/b", true), folderEntry("/docs/c"));

    EXPECT_EQ(apply(list, listOf(folderEntry("/docs/b", true), folderEntry("/docs/c"))), 0);

    EXPECT_THAT(
        effects(),
        ElementsAreArray(signalled("conf [/docs/b /docs/c]") + signalled("conf [/docs/b /docs/c]") +
                         reindexEvents(docs("a")) + stores({"VELKShareSet docs 0x20 -> 0"}) +
                         reindexEvents(docs("c")) + reindexEvents(docs("b"))));
}

TEST_F(ApplySequenceTest, EmptyNewListRemovesTheFileAndReindexesEveryStoredFolder)
{
    fakeplatform::addShare("docs", docs(""), 0x20);
    fakeplatform::addShare("media", media(""), 0x20);
    // A stored folder that is gone from disk is still handed to the tool; a
    // share that the database walks confirm absent (before the store, when
    // the runs are queued: two walks that give the same shares) is not.
    store(listOf(folderEntry("/docs/a"), folderEntry("/media/m"), folderEntry("/docs/gone"),
                 folderEntry("/nosuch/x")));

    EXPECT_EQ(apply(kNone, kNone), 0);

    EXPECT_THAT(
        effects(),
        ElementsAreArray(Log{"VELKShareDBOpen -> ok", "VELKShareDBOpen -> ok"} +
                         signalled("conf absent") + reindexEvents(docs("a")) +
                         reindexEvents(media("m")) + reindexEvents(docs("gone")) +
                         stores({"VELKShareSet docs 0x0 -> 0", "VELKShareSet media 0x0 -> 0"})));
    EXPECT_EQ(action.deletedFolders.size(), 4u);
}

// Having no file to remove is no failure: the daemons are signalled and the bits looked at all the
// same.
TEST_F(ApplySequenceTest, EmptyNewListWithoutAStoredFileSignalsAndLooksAtTheShares)
{
    EXPECT_EQ(apply(kNone, kNone), 0);

    EXPECT_THAT(effects(), ElementsAreArray(signalled("conf absent") + stores({})));
}

TEST_F(ApplySequenceTest, ANewListWhoseFoldersAllVanishedCountsAsEmpty)
{
    fakeplatform::addShare("docs", docs(""), 0x20);
    store(listOf(folderEntry("/docs/a")));
    const Json::Value list =
        listOf(folderEntry("/docs/gone"), folderEntry("/nosuch/x"), folderEntry("/docs/a"));
    testsupport::removeTree(docs("a"));

    EXPECT_EQ(apply(list, listOf(folderEntry("/docs/gone"))), 0);

    // The two walks that confirm that "nosuch" is no share come first.
    EXPECT_THAT(effects(), ElementsAreArray(Log{"VELKShareDBOpen -> ok", "VELKShareDBOpen -> ok"} +
                                            signalled("conf absent") + reindexEvents(docs("a")) +
                                            stores({"VELKShareSet docs 0x0 -> 0"})));
    EXPECT_EQ(action.newFolders, kNone);
    EXPECT_EQ(action.changedFolders, kNone);
    EXPECT_EQ(action.addedFolders, kNone);
    EXPECT_EQ(action.deletedFolders, listOf(folderEntry("/docs/a")));
}

// A string, a number, a boolean and a single entry outside an array are each refused. The last has
// the shape of a valid entry and is still not taken as a list of one. Treating such a value as an
// empty list would remove the stored file.
TEST_F(ApplySequenceTest, ANewListThatIsNoListIsRefusedAndTheStoredListKept)
{
    const Json::Value stored = listOf(folderEntry("/docs/a"));
    store(stored);
    const std::string before = testsupport::readFile(testsupport::confPath());
    const Json::Value notLists[] = {Json::Value("/docs/b"), Json::Value(7), Json::Value(true),
                                    folderEntry("/docs/b")};
    for (const Json::Value& notAList : notLists) {
        EXPECT_EQ(apply(notAList, listOf(folderEntry("/docs/b"))), 1) << notAList;
        // The message is the whole log: no signal, no indexer run and no look at the share
        // database.
        EXPECT_THAT(effects(), ::testing::ElementsAre(kSaveFailed)) << notAList;
        EXPECT_EQ(testsupport::readFile(testsupport::confPath()), before);
        // The stored list is read even for a refused apply, while the three result lists stay
        // empty; their sizes are unsigned, so a sum of 0 means each is 0.
        EXPECT_EQ(action.oldFolders, stored);
        EXPECT_EQ(action.addedFolders.size() + action.deletedFolders.size() +
                      action.updatedFolders.size(),
                  0u);
    }
}

TEST_F(ApplySequenceTest, MissingConfigurationDirectoryFailsASaveWithBothMessages)
{
    testsupport::removeTree(testsupport::confDir());

    EXPECT_EQ(apply(listOf(folderEntry("/docs/a")), listOf(folderEntry("/docs/a"))), 1);

    EXPECT_THAT(effects(),
                ElementsAreArray(Log{"syslog 3 indexutils:221 open(" + testsupport::confPath() +
                                         ".lock, " + std::to_string(kLockOpenFlags) +
                                         ") failed, reason=No such file or directory\n",
                                     kSaveFailed}));
    EXPECT_FALSE(testsupport::pathExists(testsupport::confDir()));
    // The classification still ran.
    EXPECT_EQ(action.addedFolders, listOf(folderEntry("/docs/a")));
}

// An empty list needs no file, so the missing directory that fails a save does not matter here:
// the result is 0, no lock message is logged, and the directory is not created.
TEST_F(ApplySequenceTest, MissingConfigurationDirectoryStillAppliesAnEmptyList)
{
    testsupport::removeTree(testsupport::confDir());

    EXPECT_EQ(apply(kNone, kNone), 0);

    EXPECT_THAT(effects(), ElementsAreArray(signalled("conf absent") + stores({})));
    EXPECT_FALSE(testsupport::pathExists(testsupport::confDir()));
}

// The list is stored, but the share bits cannot follow: the apply says so and
// still gives 0, and the queue keeps the bit step and the added folder,
// whose bit must be set before its runs.
TEST_F(ApplySequenceTest, FailedShareDatabaseOpenAfterTheStoreLeavesTheBitsOwed)
{
    // The code given here comes back in hexadecimal in the log line, as [42]. The open fails after
    // the list is stored and the daemons are signalled, which is why the apply still gives 0.
    fakeplatform::failShareDBOpen(0x42);

    EXPECT_EQ(apply(listOf(folderEntry("/docs/a")), listOf(folderEntry("/docs/a"))), 0);

    EXPECT_THAT(effects(),
                ElementsAreArray(signalled("conf [/docs/a]") + signalled("conf [/docs/a]") +
                                 Log{"VELKShareDBOpen -> null",
                                     "syslog 3 indexutils:409 [42]VELKShareDBOpenFile failed"} +
                                 Log{kWorkOwed}));
    EXPECT_TRUE(testsupport::pathExists(owedQueuePath()));

    // Once the database opens again, the next apply stores its list, then
    // carries out what is owed: the bit, then the folder that waited for it.
    fakeplatform::reset();
    // The reset takes away the shares and the hook along with the failure, so what this part needs
    // is set up again.
    fakeplatform::addShare("docs", docs(""));
    fakeplatform::setSignalHook([] { testsupport::recordEvent(confState()); });
    // No entry is passed as changed and /docs/a is already stored, so this apply finds nothing to
    // add. The runs expected below can come from the queue alone.
    EXPECT_EQ(apply(listOf(folderEntry("/docs/a")), kNone), 0);
    EXPECT_THAT(effects(), ElementsAreArray(
                               signalled("conf [/docs/a]") + signalled("conf [/docs/a]") +
                               stores({"VELKShareSet docs 0x20 -> 0"}) + reindexEvents(docs("a"))));
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// The list names a folder of docs alone, so the docs bit must be set and those of media and films
// cleared. The first two stores fail, one while setting and one while clearing, each with its own
// log line; films comes last and shows that the walk went on past both.
TEST_F(ApplySequenceTest, FailedShareStoresAreLoggedTheWalkGoesOnAndTheBitsStayOwed)
{
    fakeplatform::addShare("docs", docs(""), 0x00);
    fakeplatform::addShare("media", media(""), 0x20);
    fakeplatform::addShare("films", rooted("/vol3/films"), 0x20);
    fakeplatform::failShareSet("docs", 0x51);
    fakeplatform::failShareSet("media", 0x52);

    EXPECT_EQ(apply(listOf(folderEntry("/docs/a")), listOf(folderEntry("/docs/a"))), 0);

    // docs' added folder waits behind docs' bit.
    EXPECT_THAT(effects(),
                ElementsAreArray(signalled("conf [/docs/a]") + signalled("conf [/docs/a]") +
                                 stores({"VELKShareSet docs 0x20 -> -1",
                                         "syslog 3 indexutils:435 VELKShareSet failed[51]",
                                         "VELKShareSet media 0x0 -> -1",
                                         "syslog 3 indexutils:447 VELKShareSet failed[52]",
                                         "VELKShareSet films 0x0 -> 0"}) +
                                 Log{kWorkOwed}));
    EXPECT_TRUE(testsupport::pathExists(owedQueuePath()));
    EXPECT_EQ(fakeplatform::shareStatus("films"), 0x00u);
}

// 0x25 is the index folder bit 0x20 plus other bits, 0x05. Clearing gives 0x05 and setting gives
// 0x25 again, so the other bits must come through both applies unchanged.
TEST_F(ApplySequenceTest, TheIndexFolderBitFollowsTheListAcrossApplies)
{
    fakeplatform::addShare("docs", docs(""), 0x25);
    store(listOf(folderEntry("/docs/a")));

    EXPECT_EQ(apply(kNone, kNone), 0);
    EXPECT_EQ(fakeplatform::shareStatus("docs"), 0x05u);
    EXPECT_THAT(testsupport::eventsStartingWith({"VELKShareSet"}),
                ElementsAreArray(Log{"VELKShareSet docs 0x5 -> 0"}));

    EXPECT_EQ(apply(listOf(folderEntry("/docs/a")), listOf(folderEntry("/docs/a"))), 0);
    EXPECT_EQ(fakeplatform::shareStatus("docs"), 0x25u);
    EXPECT_THAT(testsupport::eventsStartingWith({"VELKShareSet"}),
                ElementsAreArray(Log{"VELKShareSet docs 0x25 -> 0"}));
    EXPECT_EQ(action.oldFolders, kNone) << "the file was removed by the first apply";
}

// /docs/gone is stored, listed and changed, but the missing folder takes it out of the new list,
// so it counts as deleted. /docs/new-gone appears in the changed list alone and leaves no trace in
// the results.
TEST_F(ApplySequenceTest, AChangedFolderMissingOnDiskIsNeitherAddedNorUpdated)
{
    store(listOf(folderEntry("/docs/a"), folderEntry("/docs/gone")));
    const Json::Value list = listOf(folderEntry("/docs/a"), folderEntry("/docs/gone"));

    EXPECT_EQ(apply(list, listOf(folderEntry("/docs/gone"), folderEntry("/docs/new-gone"))), 0);

    EXPECT_EQ(action.addedFolders, kNone);
    EXPECT_EQ(action.updatedFolders, kNone);
    // Still in the caller's list but gone from disk: the stored entry is deleted.
    EXPECT_EQ(action.deletedFolders, listOf(folderEntry("/docs/gone")));
    EXPECT_THAT(
        effects(),
        ElementsAreArray(signalled("conf [/docs/a]") + signalled("conf [/docs/a]") +
                         reindexEvents(docs("gone")) + stores({"VELKShareSet docs 0x20 -> 0"})));
}

// An object, a string, a number and a cut-off array all count as an empty stored list. The first
// two mention /docs/a, yet it is added, not updated, and nothing is deleted.
TEST_F(ApplySequenceTest, StoredListThatIsNoArrayMakesEveryChangedEntryAdded)
{
    for (const char* stored : {R"({"path": "/docs/a"})", R"("/docs/a")", "5", "[1, 2"}) {
        // Written anew in each round, because the apply before it left a valid list that would
        // make /docs/a a stored entry.
        testsupport::writeFile(testsupport::confPath(), stored);
        const Json::Value list = listOf(folderEntry("/docs/a"));

        EXPECT_EQ(apply(list, list), 0) << stored;

        EXPECT_EQ(action.addedFolders, list) << stored;
        EXPECT_EQ(action.updatedFolders, kNone) << stored;
        EXPECT_EQ(action.deletedFolders, kNone) << stored;
        EXPECT_EQ(parseJson(testsupport::readFile(testsupport::confPath())), list) << stored;
    }
}

// /docs/b exists on disk, so "/docs/a/../b" and "/docs/./b" are left out for their form and not
// for a missing folder. One bad entry does not fail the apply or hold back the good ones.
TEST_F(ApplySequenceTest, BadEntriesAreLeftOutAndTheGoodOnesAppliedCompletely)
{
    Json::Value list = parseJson(R"([
        {"path": "/docs/a", "tag": 1},
        {"name": "no path"}, {"path": ""}, {"path": 12}, {"path": ["/docs/b"]},
        null, "/docs/b", 3,
        {"path": "/docs/.."}, {"path": "/docs/a/../b"}, {"path": "/docs/./b"},
        {"path": "/media/m", "tag": 2}
    ])");
    Json::Value withNul;
    // The length is given because the text holds a NUL: 7 characters for "/docs/c", the NUL, and 3
    // for "/..", 11 in all. Built without a length, the string would end at the NUL and name the
    // valid folder /docs/c.
    withNul["path"] = std::string("/docs/c\0/..", 11);
    list.append(withNul);
    const Json::Value callerList = list;

    EXPECT_EQ(apply(list, list), 0);

    // The extra "tag" member shows that a good entry is kept whole, not reduced to its path.
    const Json::Value good = parseJson(R"([{"path": "/docs/a", "tag": 1},
                                           {"path": "/media/m", "tag": 2}])");
    EXPECT_EQ(action.newFolders, good);
    EXPECT_EQ(action.addedFolders, good);
    EXPECT_EQ(parseJson(testsupport::readFile(testsupport::confPath())), good);
    EXPECT_EQ(list, callerList) << "the caller's value is not changed";
    EXPECT_THAT(effects(),
                ElementsAreArray(
                    signalled("conf [/docs/a /media/m]") + signalled("conf [/docs/a /media/m]") +
                    stores({"VELKShareSet docs 0x20 -> 0", "VELKShareSet media 0x20 -> 0"}) +
                    reindexEvents(docs("a")) + reindexEvents(media("m"))));
}

// Of six stored entries, the four without a usable path are not reported at all. "/docs/.." is
// reported as deleted but gets no runs, and /docs/b gets both.
TEST_F(ApplySequenceTest, BadStoredEntriesAreDeletedOnlyWhenTheyCanBeIndexed)
{
    fakeplatform::addShare("docs", docs(""), 0x20);
    testsupport::writeFile(testsupport::confPath(), R"([
        null, 5, {"path": ""}, {"path": 7}, {"path": "/docs/.."}, {"path": "/docs/b"}
    ])");

    EXPECT_EQ(apply(kNone, kNone), 0);

    EXPECT_EQ(action.deletedFolders, parseJson(R"([{"path": "/docs/.."}, {"path": "/docs/b"}])"));
    EXPECT_THAT(effects(), ElementsAreArray(signalled("conf absent") + reindexEvents(docs("b")) +
                                            stores({"VELKShareSet docs 0x0 -> 0"})));
}

TEST_F(ApplySequenceTest, OwnMembersMayBePassedAsArguments)
{
    store(listOf(folderEntry("/docs/a")));
    EXPECT_EQ(apply(listOf(folderEntry("/docs/a"), folderEntry("/docs/b")),
                    listOf(folderEntry("/docs/b"))),
              0);
    ASSERT_EQ(action.newFolders, listOf(folderEntry("/docs/a"), folderEntry("/docs/b")));

    // The changed entries are this object's own newFolders, read before the
    // new list overwrites that member.
    const Json::Value list =
        listOf(folderEntry("/docs/a"), folderEntry("/docs/b"), folderEntry("/docs/c"));
    // The second argument is a reference to the member that this call replaces. Were newFolders
    // overwritten before it was read, the changed list would hold /docs/c too, and that folder
    // would turn up as added.
    EXPECT_EQ(apply(list, action.newFolders), 0);

    EXPECT_EQ(action.changedFolders, listOf(folderEntry("/docs/a"), folderEntry("/docs/b")));
    EXPECT_EQ(action.updatedFolders, listOf(folderEntry("/docs/a"), folderEntry("/docs/b")));
    // /docs/c is new to the stored list but was not passed as changed, so it is stored without
    // being counted as added and has no runs.
    EXPECT_EQ(action.addedFolders, kNone);
    EXPECT_EQ(action.deletedFolders, kNone);
    EXPECT_THAT(effects(),
                ElementsAreArray(signalled("conf [/docs/a /docs/b /docs/c]") +
                                 signalled("conf [/docs/a /docs/b /docs/c]") + stores({}) +
                                 reindexEvents(docs("a")) + reindexEvents(docs("b"))));
}

}  // namespace
