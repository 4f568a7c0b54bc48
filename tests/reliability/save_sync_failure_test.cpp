// SPDX-License-Identifier: MIT
// Every fsync of a store counts. Over the recording fake, with fsync failing
// on purpose (system_call_faults.h): first the fsyncs that a save and
// the removal of the list make are recorded, then each of them fails in
// turn with EIO.
//
// One that fails before the rename (the temporary file's) is a failed write:
// the save gives -1 with line 226 and the reason, the old file stays byte for
// byte, no temporary file is left and no daemon is signalled. One that fails
// after the rename or the unlink (the directory's) is logged with line 226
// naming the directory, and the store counts as done: every reader already
// sees the new list, or no list. Either way the next store without a fault
// stores what it is given. So is a directory that cannot even be opened for
// its sync (a folder its user may write but not read), with line 221.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/child_process.h"
#include "config/atomic_replace.h"
#include "permission_overrides.h"
#include "reliability_json.h"
#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"
#include "system_call_faults.h"

using namespace VELKIndexUtils;
using reliability::describePath;
using testsupport::confDir;
using testsupport::confPath;
using testsupport::confTempPath;
using testsupport::kConfFileName;
using testsupport::kConfLockName;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Written by hand: not what the writer would produce, so a file rewritten in
// any way shows. Its entry has no path, so removing it owes no indexer runs
// and an apply of the empty list writes no journal.
const std::string kOldText = "// kept by the administrator\n[ { \"name\": \"no path\" } ]\n";

Json::Value newList()
{
    return reliability::folderList("docs", 3, "new");
}

enum class Store {
    Save,            // IndexFolderConfSave of a new list
    EmptyListApply,  // onApply([]), which removes the file
};

int runStore(Store store)
{
    if (store == Store::Save) {
        return IndexFolderConfSave(newList());
    }
    IndexFolderAction action;
    const Json::Value empty(Json::arrayValue);
    return action.onApply(empty, empty);
}

// The fsyncs a store makes, in order.
std::vector<std::string> expectedSyncs(Store store)
{
    if (store == Store::Save) {
        return {confTempPath(), confDir()};
    }
    return {confDir()};
}

std::string writeFailed(const std::string& path)
{
    return "indexutils:226 failed to write into " + path + ", reason=" + strerror(EIO);
}

class SaveSyncFailureTest : public testsupport::FakePlatformTest {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        fakeplatform::addShare("docs", testsupport::rooted("/vol1/docs"));
        for (int i = 0; i < 3; ++i) {
            testsupport::makeDirs(testsupport::rooted("/vol1/docs/f" + std::to_string(i)));
        }
        testsupport::writeFile(confPath(), kOldText);
        testsupport::clearEvents();
        testsupport::clearSyslog();
    }

    void TearDown() override
    {
        syscallfaults::restore();
        FakePlatformTest::TearDown();
    }

    static std::vector<std::string> syslogTexts()
    {
        std::vector<std::string> texts;
        for (const auto& line : testsupport::syslogLines()) {
            texts.push_back(line.text);
        }
        return texts;
    }

    static std::vector<std::string> signals()
    {
        return testsupport::eventsStartingWith({"DORVUProcSignalByPidFile"});
    }
};

// The table below covers every fsync only if these are all there are.
TEST_F(SaveSyncFailureTest, ASaveSyncsItsTemporaryFileThenTheDirectory)
{
    syscallfaults::recordSyncs();
    ASSERT_EQ(runStore(Store::Save), 0);
    EXPECT_EQ(syscallfaults::syncedPaths(), expectedSyncs(Store::Save));
}

TEST_F(SaveSyncFailureTest, RemovingTheListSyncsTheDirectory)
{
    syscallfaults::recordSyncs();
    ASSERT_EQ(runStore(Store::EmptyListApply), 0);
    EXPECT_EQ(syscallfaults::syncedPaths(), expectedSyncs(Store::EmptyListApply));
}

struct SyncFailure {
    const char* name;
    Store store;
    size_t failingSync;   // index into expectedSyncs(store)
    bool afterTheChange;  // the rename or unlink was done before it
};

void PrintTo(const SyncFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

const SyncFailure kSyncFailures[] = {
    {"SaveTemporaryFile", Store::Save, 0, false},
    {"SaveDirectory", Store::Save, 1, true},
    {"EmptyListApplyDirectory", Store::EmptyListApply, 0, true},
};

class SyncFailureTable : public SaveSyncFailureTest,
                         public ::testing::WithParamInterface<SyncFailure> {};

TEST_P(SyncFailureTable, CountsAsStoredOnlyOnceTheChangeIsInPlace)
{
    const SyncFailure& failure = GetParam();
    const std::string failingPath = expectedSyncs(failure.store).at(failure.failingSync);
    syscallfaults::recordSyncs(static_cast<long>(failure.failingSync), EIO);

    const int result = runStore(failure.store);

    ASSERT_GT(syscallfaults::syncedPaths().size(), failure.failingSync) << "fsync not reached";
    EXPECT_EQ(syscallfaults::syncedPaths()[failure.failingSync], failingPath);
    Json::Value etc(Json::objectValue);
    etc[kConfLockName] = "file:";
    if (!failure.afterTheChange) {
        EXPECT_EQ(result, -1);
        EXPECT_THAT(syslogTexts(), ElementsAre(writeFailed(confPath())));
        EXPECT_THAT(signals(), IsEmpty());
        etc[kConfFileName] = "file:" + kOldText;
    } else {
        EXPECT_EQ(result, 0);
        // The directory, not the list: the list is as it should be.
        EXPECT_THAT(syslogTexts(), ElementsAre(writeFailed(confDir())));
        if (failure.store == Store::Save) {
            EXPECT_THAT(signals(), ::testing::SizeIs(2)) << "a stored list is announced";
            etc[kConfFileName] = "file:" + newList().toStyledString();
        }
    }
    if (failure.store == Store::EmptyListApply) {
        etc["index_folder.conf.apply.lock"] = "file:";
    }
    EXPECT_EQ(describePath(confDir()), etc) << "old file changed, or a temporary file left";

    // With the disk writing again the next store converges.
    syscallfaults::restore();
    testsupport::clearSyslog();
    EXPECT_EQ(runStore(failure.store), 0);
    EXPECT_EQ(IndexFolderConfOpen(),
              failure.store == Store::Save ? newList() : Json::Value(Json::arrayValue));
    EXPECT_THAT(syslogTexts(), IsEmpty());
}

// An apply that owes runs syncs its queue of owed work, then its list. Any
// fsync before the list's rename fails the apply: 1, the old list kept, no
// queue left, nothing run; the one after it counts as stored.
TEST_F(SaveSyncFailureTest, AnApplyThatOwesRunsCountsOnlyWhatIsDurable)
{
    const std::string queue = confPath() + ".owed";
    const std::vector<std::string> syncs = {queue + ".tmp", confDir(), confTempPath(), confDir()};
    // A temporary file's failure is told under the file it was to become.
    const std::vector<std::string> told = {queue, confDir(), confPath(), confDir()};
    syscallfaults::recordSyncs();
    IndexFolderAction recorded;
    ASSERT_EQ(recorded.onApply(newList(), newList()), 0);
    ASSERT_EQ(syscallfaults::syncedPaths(), syncs);

    for (size_t failing = 0; failing < syncs.size(); ++failing) {
        SCOPED_TRACE("fsync " + std::to_string(failing) + " fails");
        syscallfaults::restore();
        testsupport::writeFile(confPath(), kOldText);
        testsupport::clearEvents();
        testsupport::clearSyslog();
        syscallfaults::recordSyncs(static_cast<long>(failing), EIO);
        IndexFolderAction action;
        const int result = action.onApply(newList(), newList());
        syscallfaults::restore();

        const bool stored = failing + 1 == syncs.size();
        EXPECT_EQ(result, stored ? 0 : 1);
        EXPECT_THAT(syslogTexts(), ::testing::Contains(writeFailed(told[failing])));
        EXPECT_FALSE(testsupport::pathExists(queue));
        EXPECT_FALSE(testsupport::pathExists(queue + ".tmp"));
        if (stored) {
            EXPECT_EQ(IndexFolderConfOpen(), newList());
            EXPECT_THAT(testsupport::eventsStartingWith({"DORVUExec"}), ::testing::SizeIs(6));
        } else {
            EXPECT_EQ(testsupport::readFile(confPath()), kOldText);
            EXPECT_THAT(testsupport::eventsStartingWith({"DORVUExec"}), IsEmpty());
            EXPECT_THAT(signals(), IsEmpty());
        }
    }
}

// An apply whose list the file holds byte for byte syncs that file and its
// directory and writes nothing. When the file's fsync fails the list is
// stored as usual (a new file, synced, renamed); when the directory's fails
// it is logged and the apply counts, as after a rename.
TEST_F(SaveSyncFailureTest, AnUnchangedApplySyncsTheFileThenItsDirectory)
{
    const std::string text = newList().toStyledString();
    struct Case {
        const char* name;
        long failing;  // the fsync that fails, or -1
        std::vector<std::string> syncs;
        bool rewritten;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"none fails", -1, {confPath(), confDir()}, false, {}},
        {"the file's fails", 0, {confPath(), confTempPath(), confDir()}, true, {}},
        {"the directory's fails", 1, {confPath(), confDir()}, false, {writeFailed(confDir())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(confPath(), text);
        struct stat before {};
        ASSERT_EQ(stat(confPath().c_str(), &before), 0);
        testsupport::clearEvents();
        testsupport::clearSyslog();
        syscallfaults::recordSyncs(c.failing, c.failing < 0 ? 0 : EIO);
        IndexFolderAction action;
        const int result = action.onApply(newList(), Json::Value(Json::arrayValue));
        const std::vector<std::string> synced = syscallfaults::syncedPaths();
        syscallfaults::restore();

        EXPECT_EQ(result, 0);
        EXPECT_EQ(synced, c.syncs);
        EXPECT_EQ(syslogTexts(), c.log);
        struct stat after {};
        ASSERT_EQ(stat(confPath().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten);
        EXPECT_EQ(testsupport::readFile(confPath()), text);
        EXPECT_THAT(signals(), ::testing::SizeIs(4)) << "both daemons, twice";
    }
}

TEST_F(SaveSyncFailureTest, ADirectoryThatCannotBeOpenedForItsSyncIsLoggedAndTheSaveCounts)
{
    // Write and search, so the rename goes through; no read, so the open
    // for the sync fails, in a child without root's overrides.
    ASSERT_EQ(chmod(confDir().c_str(), 0333), 0);
    const auto child = testsupport::runInChild([] {
        Json::Value report(Json::objectValue);
        if (!reliability::dropPermissionOverrides()) {
            report["skip"] = "the permission overrides cannot be given up";
            return reliability::reportText(report);
        }
        report["rc"] = IndexFolderConfSave(newList());
        report["syslog"] = Json::Value(Json::arrayValue);
        for (const std::string& text : syslogTexts()) {
            report["syslog"].append(text);
        }
        return reliability::reportText(report);
    });
    ASSERT_EQ(chmod(confDir().c_str(), 0755), 0);
    ASSERT_TRUE(child.exitedWith(0)) << child.describe();
    const Json::Value report = testsupport::parseJson(child.report);
    if (report.isMember("skip")) {
        GTEST_SKIP() << report["skip"].asString();
    }

    EXPECT_EQ(report["rc"].asInt(), 0);
    Json::Value expectedLog(Json::arrayValue);
    expectedLog.append("indexutils:221 open(" + confDir() + ", " +
                       std::to_string(kDirectorySyncOpenFlags) +
                       ") failed, reason=" + strerror(EACCES) + "\n");
    EXPECT_EQ(report["syslog"], expectedLog);
    EXPECT_EQ(IndexFolderConfOpen(), newList());
    EXPECT_FALSE(testsupport::pathExists(confTempPath()));
}

INSTANTIATE_TEST_SUITE_P(FsyncEio, SyncFailureTable, ::testing::ValuesIn(kSyncFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
