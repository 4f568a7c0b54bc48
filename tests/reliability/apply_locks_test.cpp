// SPDX-License-Identifier: MIT
// The locks of the configuration folder never hang a caller and never
// deadlock an apply, over the host stand-in with real processes:
//   - a save made while an apply's indexer run sleeps for 5 s returns within
//     1 s: a save waits for another store, never for an apply's runs;
//   - an indexer run that itself saves the list (this test program, run
//     again by the indexer tool) lets its apply finish, and its save works;
//   - an apply, a recovery or a save facing a lock that another process
//     holds forever gives up after the bounded wait and says so (224);
//   - a process of another user that holds lock files it opened while they
//     had bits for others keeps no apply, recovery or save from its locks;
//   - a FIFO at the path of either lock file or of the configuration file
//     makes reads, saves, applies and recoveries return at once.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply_device.h"
#include "support/child_process.h"
#include "config/file_lock.h"
#include "process_group.h"
#include "reliability_json.h"
#include "support/host_device.h"
#include "support/lock_holder.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using namespace applyproof;
using testsupport::LockHolder;
using testsupport::rooted;

namespace {

// ---- This program as an indexer run that saves the list ----------------

const char kSaveListVariable[] = "VELK_PROOF_SAVE_LIST";
const char kSaveReportVariable[] = "VELK_PROOF_SAVE_REPORT";

// Run again by the indexer tool with both variables set, this program saves
// the list the first names (a file of JSON), writes "<result> <seconds>" to
// the file the second names and ends, before any test runs.
bool saveAsIndexerRunIfAsked()
{
    const char* listFile = getenv(kSaveListVariable);
    const char* reportFile = getenv(kSaveReportVariable);
    if (listFile == nullptr || reportFile == nullptr) {
        return false;
    }
    std::ifstream in(listFile);
    std::stringstream text;
    text << in.rdbuf();
    Json::Value list;
    Json::Reader reader;
    int result = -100;
    const double start = secondsNow();
    if (reader.parse(text.str(), list)) {
        result = IndexFolderConfSave(list);
    }
    std::ofstream(reportFile) << result << " " << secondsNow() - start << "\n";
    _exit(0);
}

[[maybe_unused]] const bool kRanAsIndexerRun = saveAsIndexerRunIfAsked();

// The shell command that runs this program as a saving indexer run.
std::string saveCommand(const std::string& listFile, const std::string& reportFile)
{
    return std::string(kSaveListVariable) + "=" + shellQuoted(listFile) + " " +
           kSaveReportVariable + "=" + shellQuoted(reportFile) + " " + thisProgramCommand();
}

// ---- The device --------------------------------------------------------

// A save that does not wait for an apply's runs takes a few milliseconds;
// this is the bound the promise names.
constexpr double kSaveBoundSeconds = 1.0;
constexpr int kSleepingRunSeconds = 5;
// Far beyond any apply of this size; an apply that takes longer is stuck.
constexpr double kStuckSeconds = 120;

Json::Value listOf(const std::vector<std::string>& folders, const std::string& tag)
{
    Json::Value list(Json::arrayValue);
    for (const std::string& folder : folders) {
        list.append(folderEntry(folder, tag));
    }
    return list;
}

// The lists of these tests: the stored one; the apply's, which adds /pub/x
// (its runs come after the walk), and its changed entries; and what another
// caller saves meanwhile.
struct Lists {
    Json::Value stored = listOf({"/docs/a"}, "stored");
    Json::Value applied = listOf({"/docs/a", "/pub/x"}, "stored");
    Json::Value added = listOf({"/pub/x"}, "stored");
    Json::Value saved = listOf({"/docs/b", "/pub/x"}, "saved");
};

const Lists& lists()
{
    static const Lists built;
    return built;
}

class LockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetSandbox();
        testsupport::installRecordingIndexer();
        layOutShares({{"docs", shareLocation("docs"), 0x20}, {"pub", shareLocation("pub"), 0}},
                     {"/docs/a", "/docs/b", "/pub/x"});
        writeStoredFile(lists().stored);
        testsupport::clearSyslog();
    }

    // Waits until the indexer has written `count` lines; false after `seconds`.
    static bool waitForRuns(size_t count, double seconds, GroupChild& applier)
    {
        const double deadline = secondsNow() + seconds;
        while (testsupport::indexerRuns().size() < count) {
            if (secondsNow() > deadline || applier.ended()) {
                return false;
            }
            sleepSeconds(0.002);
        }
        return true;
    }
};

std::function<int()> applier()
{
    return [] {
        IndexFolderAction action;
        return action.onApply(lists().applied, lists().added);
    };
}

TEST_F(LockTest, SaveDuringAnApplysSleepingIndexerRunReturnsAtOnce)
{
    installTriggeredIndexer(1, "", "sleep " + std::to_string(kSleepingRunSeconds));
    const double applyStart = secondsNow();
    GroupChild apply(applier());
    ASSERT_TRUE(waitForRuns(1, kStuckSeconds, apply)) << "the apply's first run never came";

    const double saveStart = secondsNow();
    const int saved = IndexFolderConfSave(lists().saved);
    const double saveSeconds = secondsNow() - saveStart;
    const bool applyStillRunning = !apply.ended();

    EXPECT_EQ(saved, 0);
    EXPECT_LT(saveSeconds, kSaveBoundSeconds) << "the save waited for the apply's run";
    EXPECT_TRUE(applyStillRunning) << "the save came after the apply, not during its run";
    EXPECT_EQ(readStoredFile().list, lists().saved);
    const int status = apply.finish(kStuckSeconds);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "apply status " << status;
    EXPECT_GE(secondsNow() - applyStart, kSleepingRunSeconds);
    EXPECT_EQ(testsupport::indexerRuns(),
              (std::vector<std::string>{forgetRun("/pub/x"), addRun("/pub/x")}));
}

TEST_F(LockTest, IndexerRunThatSavesTheListLetsItsApplyFinish)
{
    const std::string listFile = rooted("/var/lib/velk/saved-list.json");
    const std::string reportFile = rooted("/var/lib/velk/saved-report.txt");
    testsupport::writeFile(listFile, lists().saved.toStyledString());
    ASSERT_FALSE(thisProgramCommand().empty());
    installTriggeredIndexer(1, "", saveCommand(listFile, reportFile));

    const double start = secondsNow();
    GroupChild apply(applier());
    const int status = apply.finish(kStuckSeconds);
    const double seconds = secondsNow() - start;

    ASSERT_TRUE(testsupport::pathExists(reportFile)) << "the saving run did not run";
    int saved = -100;
    double saveSeconds = -1;
    std::istringstream(testsupport::readFile(reportFile)) >> saved >> saveSeconds;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "apply status " << status;
    EXPECT_EQ(saved, 0) << "the run's save failed after " << saveSeconds << " s";
    // A save that waited for its apply's lock would have sat out the bounded
    // wait (and then failed, or gone on without the lock).
    EXPECT_LT(saveSeconds, kSaveBoundSeconds)
        << "the run's save waited; the apply took " << seconds << " s";
    // The run's save came after the apply's store, so it is what stays.
    EXPECT_EQ(readStoredFile().list, lists().saved);
    EXPECT_EQ(testsupport::indexerRuns(),
              (std::vector<std::string>{forgetRun("/pub/x"), addRun("/pub/x")}));
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// ---- A lock held forever -----------------------------------------------

struct HeldLock {
    const char* name;
    std::function<std::string()> lock;  // the lock file another process holds
    std::function<int()> call;
    int result;         // what the call gives up with
    bool applyMessage;  // 473 follows 224
};

std::vector<HeldLock> heldLocks()
{
    return {
        {"ApplyFacingTheConfigurationLock", confLockPath,
         [] {
             IndexFolderAction action;
             return action.onApply(lists().applied, lists().added);
         },
         1, true},
        {"SaveFacingTheConfigurationLock", confLockPath,
         [] { return IndexFolderConfSave(lists().saved); }, -1, false},
    };
}

void PrintTo(const HeldLock& held, std::ostream* out)
{
    *out << held.name;
}

class HeldLockTest : public LockTest, public ::testing::WithParamInterface<HeldLock> {};

TEST_P(HeldLockTest, GivesUpAfterTheBoundedWaitAndSaysSo)
{
    const HeldLock& held = GetParam();
    const std::string storedText = testsupport::readFile(confPath());
    const std::vector<testsupport::ShareEntry> sharesBefore = testsupport::readShareDB();
    LockHolder holder(held.lock());

    const double start = secondsNow();
    const int result = held.call();
    const double seconds = secondsNow() - start;

    EXPECT_EQ(result, held.result);
    EXPECT_GE(seconds, kLockWaitSeconds) << "gave up before the bounded wait";
    EXPECT_LT(seconds, kLockWaitSeconds + kStuckSeconds) << "waited far beyond the bound";
    std::vector<std::string> expected = {"indexutils:224 " + held.lock() +
                                         " is still locked after " +
                                         std::to_string(kLockWaitSeconds) + " s"};
    if (held.applyMessage) {
        expected.push_back("indexutils:473 IndexFolderActionConfSave failed.");
    }
    std::vector<std::string> messages;
    for (const auto& line : testsupport::syslogLines()) {
        messages.push_back(line.text);
    }
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(testsupport::readFile(confPath()), storedText);
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
    EXPECT_EQ(testsupport::indexerRuns(), std::vector<std::string>());
    EXPECT_EQ(testsupport::readShareDB(), sharesBefore);
}

INSTANTIATE_TEST_SUITE_P(HeldLocks, HeldLockTest, ::testing::ValuesIn(heldLocks()),
                         [](const auto& info) { return std::string(info.param.name); });

// The worker role is never waited for. Held by a live process, it is a
// worker: an apply stores its list and hands its steps over, and a
// recovery leaves what is owed to that worker; both return 0 at once, with
// no line logged.
TEST_F(LockTest, TheWorkerRoleHeldForeverKeepsNoCallerWaiting)
{
    LockHolder holder(applyLockPath());

    const double start = secondsNow();
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(lists().applied, lists().added), 0);
    const double seconds = secondsNow() - start;

    EXPECT_LT(seconds, kLockWaitSeconds) << "a caller waited for the role";
    EXPECT_EQ(testsupport::syslogLines().size(), 0u);
    EXPECT_EQ(readStoredFile().list, lists().applied);
    EXPECT_TRUE(testsupport::pathExists(owedQueuePath())) << "the steps handed over are owed";
    EXPECT_EQ(testsupport::indexerRuns(), std::vector<std::string>());
}

// ---- Lock files another user opened before ------------------------------

// Lock files of an earlier release had bits for others: a process of any
// user could open them and hold their locks forever. Such a process opened
// both before the call and holds them; the call replaces each lock file it
// takes (492) instead of waiting for it, and goes on at once.
struct ForeignHolderCase {
    const char* name;
    std::function<int()> call;
    int result;
    bool takesApplyLock;  // a save takes only the configuration lock
    Json::Value stored;   // the list stored afterwards
};

std::vector<ForeignHolderCase> foreignHolderCases()
{
    return {
        {"Apply",
         [] {
             IndexFolderAction action;
             return action.onApply(lists().applied, lists().added);
         },
         0, true, lists().applied},
        {"Save", [] { return IndexFolderConfSave(lists().saved); }, 0, false, lists().saved},
        {"Recovery", [] { return RecoverIndexFolderApply(); }, 0, true, lists().stored},
    };
}

void PrintTo(const ForeignHolderCase& holder, std::ostream* out)
{
    *out << holder.name;
}

class ForeignHolderTest : public LockTest,
                          public ::testing::WithParamInterface<ForeignHolderCase> {};

std::string replacedLine(const std::string& lock, pid_t holder)
{
    return "indexutils:492 " + lock + " was locked by pid " + std::to_string(holder) +
           ", which may not open it; a new lock file took its place";
}

TEST_P(ForeignHolderTest, CannotKeepTheNextCallFromItsLock)
{
    const ForeignHolderCase& holder = GetParam();
    for (const std::string& lock : {applyLockPath(), confLockPath()}) {
        testsupport::writeFile(lock, "");
        ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    }
    LockHolder applyLockHolder(applyLockPath(), testsupport::kNobody);
    LockHolder confLockHolder(confLockPath(), testsupport::kNobody);

    for (int call = 0; call < 2; ++call) {
        const double start = secondsNow();
        EXPECT_EQ(holder.call(), holder.result) << "call " << call;
        EXPECT_LT(secondsNow() - start, kLockWaitSeconds) << "it waited for the other user";
    }

    EXPECT_EQ(readStoredFile().list, holder.stored);
    // Each lock file replaced once: the second call found the new ones free.
    std::vector<std::string> expected;
    if (holder.takesApplyLock) {
        expected.push_back(replacedLine(applyLockPath(), applyLockHolder.pid()));
    }
    expected.push_back(replacedLine(confLockPath(), confLockHolder.pid()));
    std::vector<std::string> messages;
    for (const auto& line : testsupport::syslogLines()) {
        messages.push_back(line.text);
    }
    // An apply takes the configuration lock before it tries the role, a
    // recovery the other way round: the order of the lines says nothing.
    std::sort(messages.begin(), messages.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(messages, expected);
    struct stat info;
    ASSERT_EQ(lstat(confLockPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_EQ(lstat(applyLockPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, holder.takesApplyLock ? 0640u : 0644u);
}

INSTANTIATE_TEST_SUITE_P(ForeignHolders, ForeignHolderTest,
                         ::testing::ValuesIn(foreignHolderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A FIFO in place of a file -----------------------------------------

// A call that blocks on a FIFO never returns; the child is ended then.
constexpr unsigned kHangSeconds = 20;

enum class Call { Read, Save, Apply, Recover };

const char* nameOf(Call call)
{
    switch (call) {
        case Call::Read: return "Read";
        case Call::Save: return "Save";
        case Call::Apply: return "Apply";
        case Call::Recover: return "Recover";
    }
    return "";
}

struct FifoCase {
    const char* place;
    std::function<std::string()> path;
    Call call;
    // The result the call gives; for a read, 1 when it gives the stored list
    // and 0 when it gives the empty list.
    int result;
};

std::vector<FifoCase> fifoCases()
{
    std::vector<FifoCase> cases;
    const struct {
        const char* place;
        std::function<std::string()> path;
        int read, save, apply, recover;
    } places[] = {
        // Reads take no lock; a save takes only the configuration lock; a
        // recovery reads what is owed only under the configuration lock.
        {"ApplyLock", applyLockPath, 1, 0, 1, 1},
        {"ConfigurationLock", confLockPath, 1, -1, 1, 1},
        // What an unreadable file gives: the empty list; nothing can be
        // stored in its place, and no bit follows a list that cannot be read.
        {"ConfigurationFile", confPath, 0, -1, 1, 1},
    };
    for (const auto& place : places) {
        cases.push_back({place.place, place.path, Call::Read, place.read});
        cases.push_back({place.place, place.path, Call::Save, place.save});
        cases.push_back({place.place, place.path, Call::Apply, place.apply});
        cases.push_back({place.place, place.path, Call::Recover, place.recover});
    }
    return cases;
}

void PrintTo(const FifoCase& fifo, std::ostream* out)
{
    *out << fifo.place << "_" << nameOf(fifo.call);
}

std::string callWithFifo(const FifoCase& fifo)
{
    alarm(kHangSeconds);
    Json::Value report(Json::objectValue);
    const double start = secondsNow();
    int result = 0;
    switch (fifo.call) {
        case Call::Read: {
            const Json::Value read = IndexFolderConfOpen();
            result = read == lists().stored ? 1 : read == Json::Value(Json::arrayValue) ? 0 : -100;
            break;
        }
        case Call::Save: result = IndexFolderConfSave(lists().saved); break;
        case Call::Apply: {
            IndexFolderAction action;
            result = action.onApply(lists().applied, lists().added);
            break;
        }
        case Call::Recover: result = RecoverIndexFolderApply(); break;
    }
    report["seconds"] = secondsNow() - start;
    report["result"] = result;
    return reliability::reportText(report);
}

class FifoTest : public LockTest, public ::testing::WithParamInterface<FifoCase> {};

TEST_P(FifoTest, ReturnsAtOnce)
{
    const FifoCase& fifo = GetParam();
    const std::string path = fifo.path();
    const std::vector<testsupport::ShareEntry> sharesBefore = testsupport::readShareDB();
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << strerror(errno);

    const auto child = testsupport::runInChild([&] { return callWithFifo(fifo); });
    ASSERT_TRUE(child.exitedWith(0)) << child.describe() << " (SIGALRM: it hung)";
    const Json::Value report = testsupport::parseJson(child.report);
    EXPECT_LT(report["seconds"].asDouble(), kSaveBoundSeconds) << "did not return at once";
    EXPECT_EQ(report["result"].asInt(), fifo.result);
    EXPECT_EQ(testsupport::readShareDB(), sharesBefore) << "a share's bit changed";
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath())) << "a journal is left";
}

INSTANTIATE_TEST_SUITE_P(Fifos, FifoTest, ::testing::ValuesIn(fifoCases()), [](const auto& info) {
    return std::string(info.param.place) + "_" + nameOf(info.param.call);
});

}  // namespace
