// SPDX-License-Identifier: MIT
// The worker role over the host stand-in, with real processes that FIFOs
// held by the test put in order (a run of the indexer tool blocks reading a
// line from one until the test writes it; a run tells the test it has come
// by writing a line to another):
//   - an apply that finds the role held stores its list, hands its steps
//     over and returns 0 while the worker's run is still blocked; the worker
//     then carries out every step of all of them, in the queue's order;
//   - two processes, one finishing its last step while the other stores,
//     over a thousand rounds: nothing is ever left owed;
//   - a step that fails at every try is tried once and the role given up;
//     a caller kept busy by steps handed over without pause is let go within
//     the bounded wait after its own steps;
//   - a worker killed during a run: the next worker lets that stray run end
//     before it repeats the folder's pair, and leaves the pair owed (481)
//     when the run never ends;
//   - a run record that names a live process which is no run of the tool
//     keeps no recovery waiting;
//   - a queue file as this release writes it reads as a queue by the rule of
//     the release before it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "config/file_lock.h"
#include "support/lock_holder.h"
#include "owed_work_fixture.h"
#include "posix/process_table.h"
#include "private_sandbox_mount.h"
#include "process_group.h"
#include "support/sandbox_fifo.h"
#include "support/settable_clock.h"
#include "support/waiting_process.h"

using namespace VELKIndexUtils;
using namespace applyproof;
using testsupport::rooted;

namespace {

// Far beyond any step of these small lists, even under the sanitizers; a
// process that takes longer is stuck, and the test fails instead of hanging.
constexpr double kStuckSeconds = 120;

// ---- FIFOs the test holds ----------------------------------------------

using Fifo = testsupport::SandboxFifo;

std::string quoted(const Fifo& fifo)
{
    return shellQuoted(fifo.path());
}

// ---- Pieces of the indexer tool's script -------------------------------
// In them "$1" is the option and "$2" the disk path of the run.

// True for the run with `option` of the folder `sharePath`.
std::string isRun(const std::string& option, const std::string& sharePath)
{
    return "[ \"$1\" = " + option + " ] && [ \"$2\" = " + shellQuoted(diskPathOf(sharePath)) + " ]";
}

// True the first time only, for as long as the flag folder is not removed.
std::string firstTime(const std::string& flag)
{
    return "mkdir " + shellQuoted(flag) + " 2>/dev/null";
}

// Tells the test that this run has come (its pid and arguments), then
// blocks until the test lets it go.
std::string blockOn(const Fifo& started, const Fifo& release)
{
    return "printf '%s %s\\n' \"$$\" \"$*\" > " + quoted(started) + "; read line < " +
           quoted(release);
}

std::string when(const std::string& condition, const std::string& commands)
{
    return "if " + condition + "; then " + commands + "; fi";
}

// A run of the tool that blocks until the test lets it go.
class BlockedRun {
public:
    // Shell commands that block the first run with `option` of `folder`.
    std::string at(const std::string& option, const std::string& folder) const
    {
        return when(isRun(option, folder) + " && " + firstTime(rooted("/var/lib/velk/blocked")),
                    blockOn(started_, release_));
    }
    // Whether it has come (waiting as long as a stuck process may take).
    bool hasStarted() { return started_.readLine(kStuckSeconds).has_value(); }
    void letGo() { release_.writeLine(); }

private:
    Fifo started_{"started"};
    Fifo release_{"release"};
};

// rooted("/var/lib/velk/events"): a line when each run starts and when it
// ends, written by the runs themselves, in the order they happened.
std::string eventsPath()
{
    return rooted("/var/lib/velk/events");
}

std::vector<std::string> lines(const std::string& path)
{
    std::vector<std::string> all;
    if (!testsupport::pathExists(path)) {
        return all;
    }
    std::istringstream text(testsupport::readFile(path));
    std::string line;
    while (std::getline(text, line)) {
        all.push_back(line);
    }
    return all;
}

std::vector<std::string> events()
{
    return lines(eventsPath());
}

std::string started(const std::string& run)
{
    return "start " + run;
}

std::string ended(const std::string& run)
{
    return "end " + run;
}

// Installs the recording tool, which also writes the start and the end of
// every run to events(), and runs `act` in between.
void installToolRecordingEnds(const std::string& act)
{
    const std::string log = " >> " + shellQuoted(eventsPath());
    installIndexerActingAtEveryRun("printf 'start %s\\n' \"$*\"" + log,
                                   act + "\nprintf 'end %s\\n' \"$*\"" + log);
}

// ---- Processes ---------------------------------------------------------

// What a child's apply came to, as its exit code.
enum ApplyCode : int {
    kAllDone = 0,    // 0, and nothing logged as owed
    kNotStored = 1,  // 1: the list was not stored
    kWorkOwed = 2,   // 0, with 481: work stays owed
};

int applyCode(const Json::Value& list, const Json::Value& changed)
{
    testsupport::clearSyslog();
    IndexFolderAction action;
    if (action.onApply(list, changed) != 0) {
        return kNotStored;
    }
    return loggedLines("indexutils:481 ").empty() ? kAllDone : kWorkOwed;
}

std::function<int()> applying(const Json::Value& list, const Json::Value& changed)
{
    return [list, changed] { return applyCode(list, changed); };
}

// Waits until `condition` holds; false after `seconds`.
bool waitUntil(const std::function<bool()>& condition, double seconds = kStuckSeconds)
{
    const double deadline = secondsNow() + seconds;
    while (!condition()) {
        if (secondsNow() > deadline) {
            return false;
        }
        sleepSeconds(0.002);
    }
    return true;
}

// The exit code of a child that ended by itself, or -1 (with the reason).
int exitCodeOf(int status)
{
    EXPECT_TRUE(WIFEXITED(status)) << testsupport::describeStatus(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the worker role is free now: this process can take the apply lock.
bool roleIsFree()
{
    const int fd = open(applyLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << applyLockPath() << ": " << strerror(errno);
        return false;
    }
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

bool queueNamesWorker(pid_t pid)
{
    return testsupport::pathExists(owedQueuePath()) &&
           testsupport::readFile(owedQueuePath())
                   .find("[\"worker\"," + std::to_string(pid) + ",") != std::string::npos;
}

class WorkerRoleTest : public OwedWorkTest {
protected:
    static void SetUpTestSuite()
    {
        // The runs of a killed worker are then this process's to reap.
        if (!becomeSubreaper()) {
            std::cout << "not the reaper of orphans: killed groups are waited for by polling\n";
        }
    }

    void SetUp() override
    {
        OwedWorkTest::SetUp();
        for (int i = 1; i <= 10; ++i) {
            testsupport::makeDirs(diskPathOf(addedFolder(i)));
        }
    }

    void TearDown() override { testclock::reset(); }

    static std::string addedFolder(int i) { return "/misc/f" + std::to_string(i); }
};

// ---- Never waits -------------------------------------------------------

// A second apply, started while the worker's first run is blocked, stores
// its list and returns 0 without waiting (not even the bounded wait). Let
// go, the worker carries out its own remaining run, then, reading the queue
// anew, the second apply's deleted folder, the bits and its added folder.
TEST_F(WorkerRoleTest, AnApplyHandsItsStepsToABlockedWorkerAndReturnsAtOnce)
{
    writeStoredFile(entriesOf({"/docs/a"}, "v1"));
    BlockedRun blocked;
    installIndexerActingAtEveryRun("", blocked.at("-D", "/pub/x"));

    const Json::Value firstList = entriesOf({"/docs/a", "/pub/x"}, "v1");
    GroupChild first(applying(firstList, entriesOf({"/pub/x"}, "v1")));
    ASSERT_TRUE(blocked.hasStarted()) << "the first apply's run never came";

    const Json::Value secondList = entriesOf({"/pub/x", "/media/m"}, "v1");
    const double start = secondsNow();
    GroupChild second(applying(secondList, entriesOf({"/media/m"}, "v1")));
    const int secondStatus = second.finish(kStuckSeconds);
    const double seconds = secondsNow() - start;

    EXPECT_EQ(exitCodeOf(secondStatus), kAllDone);
    EXPECT_LT(seconds, kLockWaitSeconds) << "the second apply waited";
    EXPECT_FALSE(first.ended()) << "the worker ended while its run was blocked";
    EXPECT_EQ(testsupport::indexerRuns(), (std::vector<std::string>{forgetRun("/pub/x")}))
        << "a run went on while the first was blocked";
    EXPECT_EQ(readStoredFile().list, secondList);
    EXPECT_EQ(queuedPairs(),
              (std::vector<QueuedPair>{
                  {"deleted", "/docs/a", 0}, {"added", "/pub/x", 0}, {"added", "/media/m", 0}}));

    blocked.letGo();
    EXPECT_EQ(exitCodeOf(first.finish(kStuckSeconds)), kAllDone);
    EXPECT_EQ(testsupport::indexerRuns(), runsOfPairs({"/pub/x", "/docs/a", "/media/m"}));
    EXPECT_EQ(readStoredFile().list, secondList);
    expectBitsFollowTheStoredList();
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// Ten applies, one after the other, all while the worker's one run is
// blocked: each returns 0 at once with its list stored. Each edits the
// folder whose run is blocked and adds a folder of its own. The edits of a
// folder whose run has started are not merged into that run: one new pair
// stands for all ten; every added folder's pair runs once.
TEST_F(WorkerRoleTest, TenAppliesHandedOverDuringOneBlockedRunAreEachCarriedOutOnce)
{
    writeStoredFile(entriesOf({"/docs/a"}, "v0"));
    BlockedRun blocked;
    installIndexerActingAtEveryRun("", blocked.at("-D", "/docs/a"));

    GroupChild first(applying(entriesOf({"/docs/a"}, "v1"), entriesOf({"/docs/a"}, "v1")));
    ASSERT_TRUE(blocked.hasStarted()) << "the first apply's run never came";

    Json::Value list;
    std::vector<std::string> added;
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE("apply " + std::to_string(i));
        added.push_back(addedFolder(i));
        list = entriesOf({"/docs/a"}, "v" + std::to_string(i + 1));
        Json::Value changed = list;
        for (const std::string& folder : added) {
            list.append(folderEntry(folder, "v1"));
        }
        changed.append(folderEntry(addedFolder(i), "v1"));
        const double start = secondsNow();
        GroupChild apply(applying(list, changed));
        EXPECT_EQ(exitCodeOf(apply.finish(kStuckSeconds)), kAllDone);
        EXPECT_LT(secondsNow() - start, kLockWaitSeconds) << "the apply waited";
        EXPECT_EQ(readStoredFile().list, list);
        ASSERT_FALSE(first.ended()) << "the worker ended while its run was blocked";
        ASSERT_EQ(testsupport::indexerRuns(), (std::vector<std::string>{forgetRun("/docs/a")}));
    }

    blocked.letGo();
    EXPECT_EQ(exitCodeOf(first.finish(kStuckSeconds)), kAllDone);
    std::vector<std::string> expected = {forgetRun("/docs/a"), addRun("/docs/a")};
    for (const std::string& run : runsOfPairs(added)) {
        expected.push_back(run);
    }
    expected.push_back(forgetRun("/docs/a"));
    expected.push_back(addRun("/docs/a"));
    EXPECT_EQ(testsupport::indexerRuns(), expected);
    EXPECT_EQ(readStoredFile().list, list);
    expectBitsFollowTheStoredList();
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// A worker that follows the stored list once more adds the bit step itself,
// not on file (a recovery always does; so does a worker whose stored list
// changed without new steps). An apply that hands its steps over meanwhile
// numbers them from the file: they must not be taken for that bit step,
// neither as tried by the worker nor as finished by its record. Here the
// recovery's bit step waits for a share store while an apply hands a folder
// over; the folder's pair runs.
TEST_F(WorkerRoleTest, AStepHandedOverDuringABitStepNotOnFileIsCarriedOut)
{
    writeStoredFile(entriesOf({"/docs/a"}, "v1"));
    installIndexerActingAtEveryRun("", failAddRunOf("/pub/x"));
    const Json::Value list = entriesOf({"/docs/a", "/pub/x"}, "v1");
    GroupChild apply(applying(list, entriesOf({"/pub/x"}, "v1")));
    ASSERT_EQ(exitCodeOf(apply.finish(kStuckSeconds)), kWorkOwed);
    // The queue holds /pub/x, not due for a minute, and no bit step; one bit
    // is put out of step, so that the recovery's bit step stores a share.
    ASSERT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/pub/x", 1}}));
    std::vector<testsupport::ShareEntry> shares = testsupport::readShareDB();
    for (testsupport::ShareEntry& share : shares) {
        share.status ^= share.name == "misc" ? kIndexFolderBit : 0;
    }
    testsupport::writeShareDB(shares);

    // Another process holds the lock under which the stand-in stores share
    // records (one forked from here would share this process's hold).
    std::optional<testsupport::LockHolder> shareStores(std::in_place,
                                                       testsupport::shareDBPath() + ".lock");
    GroupChild recovery(RecoverIndexFolderApply);
    const std::string bitRun = "\"bits\"," + std::to_string(recovery.pid()) + ",";
    ASSERT_TRUE(waitUntil([&] {
        return testsupport::readFile(owedQueuePath()).find(bitRun) != std::string::npos ||
               recovery.ended();
    }));
    ASSERT_FALSE(recovery.ended()) << "the recovery's bit step did not wait for the store";
    Json::Value more = list;
    more.append(folderEntry("/media/m", "v1"));
    GroupChild handing(applying(more, entriesOf({"/media/m"}, "v1")));
    EXPECT_EQ(exitCodeOf(handing.finish(kStuckSeconds)), kAllDone);
    shareStores.reset();

    EXPECT_EQ(exitCodeOf(recovery.finish(kStuckSeconds)), 1) << "/pub/x is still owed";
    EXPECT_EQ(testsupport::indexerRuns(), runsOfPairs({"/pub/x", "/media/m"}))
        << "the step handed over was not carried out";
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/pub/x", 1}}));
    expectBitsFollowTheStoredList();
}

// Folders of every length from 7 to 2 * rungs + 6 characters, made before
// the test begins, so that making one takes no inode later: /misc/x,
// /misc/x/x, ... and beside each rung an "xx".
void makeFolderLadder(int rungs)
{
    int rung = open(diskPathOf("/misc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < rungs && rung >= 0; ++i) {
        mkdirat(rung, "xx", 0755);
        mkdirat(rung, "x", 0755);
        const int next = openat(rung, "x", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(rung);
        rung = next;
    }
    ASSERT_GE(rung, 0) << strerror(errno);
    close(rung);
}

// The folder of the ladder whose share path is `length` characters long.
std::string folderOfLength(size_t length)
{
    std::string path = "/misc/x";
    while (path.size() + 2 <= length) {
        path += "/x";
    }
    return path.size() < length ? path + "x" : path;
}

struct FileSeen {
    ino_t inode = 0;
    off_t size = -1;
};

FileSeen queueFileSeen()
{
    struct stat info;
    if (stat(owedQueuePath().c_str(), &info) != 0) {
        return {};
    }
    return {info.st_ino, info.st_size};
}

// Each apply that hands its steps over replaces the queue file with a new
// one. A file system may give the new file the inode of one freed just
// before (ext4 does: the worker's inode comes back every second or third
// rewrite), and a rewrite may be exactly as long as the file the worker saw
// last. The worker must take that file for a new one all the same. Here
// eight pairs done before the worker's run blocked make its file long;
// applies hand over one folder each, and once the worker's inode has come
// back, the apply at which it should come back again names a folder just
// long enough to make the file as long as the worker's. Every step handed
// over is carried out, whether or not the file system gave that inode back.
TEST_F(WorkerRoleTest, ARewriteWithTheWorkersInodeAndSizeIsSeenAsNew)
{
    makeFolderLadder(800);  // before anything: making a folder takes an inode
    std::vector<std::string> deleted;
    for (int i = 1; i <= 8; ++i) {
        deleted.push_back("/misc/g" + std::to_string(i));
        testsupport::makeDirs(diskPathOf(deleted.back()));
    }
    Json::Value stored = entriesOf(deleted, "v0");
    stored.append(folderEntry("/docs/a", "v0"));
    writeStoredFile(stored);
    BlockedRun blocked;
    installIndexerActingAtEveryRun("", blocked.at("-D", "/docs/a"));
    GroupChild first(applying(entriesOf({"/docs/a"}, "v1"), entriesOf({"/docs/a"}, "v1")));
    ASSERT_TRUE(blocked.hasStarted()) << "the first apply's run never came";
    const FileSeen workerSaw = queueFileSeen();

    const auto digits = [](pid_t pid) { return static_cast<off_t>(std::to_string(pid).size()); };
    const std::string folderFile = rooted("/var/lib/velk/handed-folder");
    Json::Value list = entriesOf({"/docs/a"}, "v1");
    std::vector<std::string> added;
    off_t lastSize = 0;
    // What one more added folder adds to the file beside its path and the
    // pid of the apply that queued it, as the last apply showed it.
    off_t perFolder = -1;
    int backAt = 0;  // the last apply whose file had the worker's inode (0: the worker's own)
    int period = 0;
    int metAt = 0;
    for (int k = 1; k <= 10 && metAt == 0; ++k) {
        const bool aim = period > 0 && k == backAt + period && perFolder >= 0;
        const off_t pathAndPid = workerSaw.size - lastSize - perFolder;
        // The apply names its folder itself, knowing its own pid.
        GroupChild apply([&] {
            const off_t length = pathAndPid - digits(getpid());
            const std::string folder =
                aim && length >= 7 ? folderOfLength(static_cast<size_t>(length)) : addedFolder(k);
            testsupport::writeFile(folderFile, folder);
            Json::Value more = list;
            more.append(folderEntry(folder, "v1"));
            return applyCode(more, entriesOf({folder}, "v1"));
        });
        ASSERT_EQ(exitCodeOf(apply.finish(kStuckSeconds)), kAllDone);
        const std::string folder = testsupport::readFile(folderFile);
        added.push_back(folder);
        list.append(folderEntry(folder, "v1"));
        const FileSeen now = queueFileSeen();
        if (k >= 2) {
            perFolder =
                now.size - lastSize - static_cast<off_t>(folder.size()) - digits(apply.pid());
        }
        lastSize = now.size;
        if (now.inode == workerSaw.inode && now.size == workerSaw.size) {
            metAt = k;
        } else if (now.inode == workerSaw.inode) {
            period = k - backAt;
            backAt = k;
        }
        if (aim && metAt == 0) {
            break;  // as long as the worker's file now: no later one can be
        }
    }
    std::cout << (metAt != 0 ? "apply " + std::to_string(metAt) + " left a file"
                             : std::string("no apply left a file"))
              << " with the inode and size of the one the worker saw last\n";

    blocked.letGo();
    EXPECT_EQ(exitCodeOf(first.finish(kStuckSeconds)), kAllDone);
    std::vector<std::string> expected = runsOfPairs(deleted);
    for (const std::string& run : runsOfPairs({"/docs/a"})) {
        expected.push_back(run);
    }
    for (const std::string& run : runsOfPairs(added)) {
        expected.push_back(run);
    }
    EXPECT_EQ(testsupport::indexerRuns(), expected) << "steps handed over were lost";
    EXPECT_EQ(readStoredFile().list, list);
    expectBitsFollowTheStoredList();
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// ---- No lost hand-off --------------------------------------------------

constexpr bool kUnderEmulation = sizeof(VELK_TEST_EMULATOR) > 1;
// The race is run this often: a thousand rounds on the host, which take
// some ten seconds with the sandbox on tmpfs, under the sanitizers too (the
// indexer runs cost most). Under emulation, where each apply is some ten
// times slower, fewer rounds keep the proof well under a minute; they still
// sweep the second one's store across the first one's last look.
constexpr int kRaceRounds = kUnderEmulation ? 150 : 1000;
// A machine so busy that the rounds take longer than this stops early and
// says how many ran: the rounds that ran are proven all the same.
constexpr double kRaceBudgetSeconds = 45;

// Where the second apply is let go: at one of the first apply's runs, most
// often at its last one, so that its store meets the first one finishing.
// The runs of the first apply, in order.
const char* const kFirstRuns[] = {"-D /pub/x", "-A /pub/x", "-D /docs/a", "-A /docs/a"};
constexpr size_t kLastRun = 3;
constexpr size_t kReleaseAt[] = {kLastRun, 0, kLastRun, 1, kLastRun, 2, kLastRun};
// How long the second one waits once let go, swept in steps across the
// first one's last look (some two hundred microseconds after its last run
// starts here; more on a busy machine or under the sanitizers).
constexpr int kPauseSteps = 100;
constexpr double kPauseStepSeconds = 0.00001;

// Busy for `seconds`, without giving the processor up.
void spinFor(double seconds)
{
    const double end = secondsNow() + seconds;
    while (secondsNow() < end) {
    }
}

struct RaceRun {
    pid_t worker = 0;  // the process that ran the tool
    std::string run;   // as the recording indexer writes it
};

std::vector<RaceRun> raceRuns(const std::string& log)
{
    std::vector<RaceRun> runs;
    for (const std::string& line : lines(log)) {
        const size_t space = line.find(' ');
        runs.push_back(
            {static_cast<pid_t>(std::stol(line.substr(0, space))), line.substr(space + 1)});
    }
    return runs;
}

std::string runOf(const std::string& optionAndFolder)
{
    const size_t space = optionAndFolder.find(' ');
    const std::string folder = optionAndFolder.substr(space + 1);
    return optionAndFolder[1] == 'D' ? forgetRun(folder) : addRun(folder);
}

class HandOffRaceTest : public WorkerRoleTest {
protected:
    // On tmpfs, where syncs cost nothing: a thousand rounds of two applies
    // stay quick.
    static void SetUpTestSuite()
    {
        WorkerRoleTest::SetUpTestSuite();
        mount_ = std::make_unique<PrivateSandboxMount>();
        if (!mount_->mounted()) {
            std::cout << "sandbox stays on disk (" << mount_->whyNot() << ")\n";
        }
    }
    static void TearDownTestSuite() { mount_.reset(); }

    static std::unique_ptr<PrivateSandboxMount> mount_;
};

std::unique_ptr<PrivateSandboxMount> HandOffRaceTest::mount_;

// Round r: the first process applies a list of /docs/a alone, the second,
// let go by one of the first one's runs, a list of /pub/x alone; each
// deletes the other's folder and adds its own, and every bit of the two
// shares changes at every apply. Whether the second finds the role held
// (and hands over) or free (and works itself), once both have returned
// nothing is owed: no queue file, the bits follow the second one's list, and
// both folders had a whole pair that started after the second was let go.
TEST_F(HandOffRaceTest, NothingIsOwedOnceBothHaveReturned)
{
    const auto firstList = [](int round) {
        return entriesOf({"/docs/a"}, "r" + std::to_string(round));
    };
    const auto secondList = [](int round) {
        return entriesOf({"/pub/x"}, "r" + std::to_string(round));
    };
    writeStoredFile(secondList(0));
    const std::string log = rooted("/var/lib/velk/race.log");
    const std::string releaseRun = rooted("/var/lib/velk/release-at");
    const std::string flag = rooted("/var/lib/velk/released");
    Fifo firstCommands("first-commands");
    Fifo secondCommands("second-commands");
    Fifo firstDone("first-done");
    Fifo secondDone("second-done");
    Fifo letGo("let-go");
    installIndexerActingAtEveryRun("printf '%s %s\\n' \"$PPID\" \"$*\" >> " + shellQuoted(log),
                                   "read at < " + shellQuoted(releaseRun) + "\n" +
                                       when("[ \"$1 $2\" = \"$at\" ] && " + firstTime(flag),
                                            "printf 'go\\n' > " + quoted(letGo)));

    // Each applies once for every round the test names, and says how it went.
    GroupChild first([&] {
        while (const auto round = firstCommands.readLine(kStuckSeconds)) {
            if (*round == "quit") {
                return 0;
            }
            const Json::Value list = firstList(std::stoi(*round));
            firstDone.writeLine(std::to_string(applyCode(list, list)));
        }
        return 99;
    });
    GroupChild second([&] {
        while (const auto round = secondCommands.readLine(kStuckSeconds)) {
            if (*round == "quit") {
                return 0;
            }
            const int number = std::stoi(*round);
            if (!letGo.readLine(kStuckSeconds)) {
                return 98;
            }
            const int step = number / static_cast<int>(std::size(kReleaseAt)) % kPauseSteps;
            spinFor(step * kPauseStepSeconds);
            const Json::Value list = secondList(number);
            secondDone.writeLine(std::to_string(applyCode(list, list)));
        }
        return 99;
    });

    const double start = secondsNow();
    int rounds = 0;
    int handedOver = 0;
    // Of the rounds let go at the first one's last run.
    int atTheLastRun = 0;
    int handedOverAtTheLastRun = 0;
    int faulty = 0;
    for (int round = 1; round <= kRaceRounds && secondsNow() - start < kRaceBudgetSeconds;
         ++round) {
        const size_t releasedAt = kReleaseAt[static_cast<size_t>(round) % std::size(kReleaseAt)];
        const std::string at = kFirstRuns[releasedAt];
        const size_t space = at.find(' ');
        unlink(log.c_str());
        rmdir(flag.c_str());
        testsupport::writeFile(releaseRun,
                               at.substr(0, space + 1) + diskPathOf(at.substr(space + 1)) + "\n");
        firstCommands.writeLine(std::to_string(round));
        secondCommands.writeLine(std::to_string(round));
        const auto firstCode = firstDone.readLine(kStuckSeconds);
        const auto secondCode = secondDone.readLine(kStuckSeconds);
        ++rounds;

        std::vector<std::string> faults;
        if (firstCode != std::string("0") || secondCode != std::string("0")) {
            faults.push_back("the applies ended with " + firstCode.value_or("nothing") + " and " +
                             secondCode.value_or("nothing"));
        }
        if (testsupport::pathExists(owedQueuePath())) {
            faults.push_back("a queue is left:\n" + testsupport::readFile(owedQueuePath()));
        }
        const Json::Value stored = readStoredFile().list;
        if (stored != secondList(round)) {
            faults.push_back("stored " + stored.toStyledString());
        }
        if (testsupport::readShareDB() != sharesFollowing(stored, sharesBefore())) {
            faults.push_back("the bits do not follow the stored list");
        }
        const std::vector<RaceRun> runs = raceRuns(log);
        std::vector<std::string> all;
        for (const RaceRun& run : runs) {
            all.push_back(run.run);
        }
        bool firstRunsFirst = all.size() >= std::size(kFirstRuns);
        for (size_t i = 0; firstRunsFirst && i < std::size(kFirstRuns); ++i) {
            firstRunsFirst = all[i] == runOf(kFirstRuns[i]);
        }
        if (!firstRunsFirst) {
            faults.push_back("the first apply's own runs do not come first");
        } else {
            const std::vector<std::string> afterRelease(
                all.begin() + static_cast<long>(releasedAt) + 1, all.end());
            for (const char* folder : {"/docs/a", "/pub/x"}) {
                if (!hasWholePair(afterRelease, folder)) {
                    faults.push_back(std::string("no whole pair of ") + folder +
                                     " after the second apply was let go");
                }
            }
            const bool handed = runs.back().worker == first.pid();
            handedOver += handed ? 1 : 0;
            if (releasedAt == kLastRun) {
                ++atTheLastRun;
                handedOverAtTheLastRun += handed ? 1 : 0;
            }
        }
        if (!faults.empty()) {
            std::string text;
            for (const std::string& run : all) {
                text += "\n    " + run;
            }
            for (const std::string& fault : faults) {
                text += "\n  " + fault;
            }
            ADD_FAILURE() << "round " << round << ", second let go at " << at << ":" << text;
            if (++faulty == 5) {
                break;
            }
        }
    }
    firstCommands.writeLine("quit");
    secondCommands.writeLine("quit");
    EXPECT_EQ(exitCodeOf(first.finish(kStuckSeconds)), 0);
    EXPECT_EQ(exitCodeOf(second.finish(kStuckSeconds)), 0);

    std::cout << rounds << " rounds in " << secondsNow() - start << " s; the second apply handed "
              << "over in " << handedOver << " (" << handedOverAtTheLastRun << " of the "
              << atTheLastRun << " let go at the first one's last run) and worked itself in "
              << rounds - handedOver << "\n";
    if (rounds < kRaceRounds && faulty == 0) {
        std::cout << "stopped after " << kRaceBudgetSeconds << " s, short of " << kRaceRounds
                  << " rounds\n";
    }
    // Both ways came about where the first one finishes, or the race was
    // not run.
    EXPECT_GT(handedOverAtTheLastRun, 0);
    EXPECT_GT(atTheLastRun - handedOverAtTheLastRun, 0);
}

// ---- The worker ends ---------------------------------------------------

// A folder whose "-A" fails at every try: a worker tries it once, leaves it
// owed (481) and gives the role up; the next worker does not try it before
// its time (a minute after the first failure), and tries it once then.
TEST_F(WorkerRoleTest, AFolderThatAlwaysFailsIsTriedOnceByEachWorkerWhenItIsDue)
{
    writeStoredFile(entriesOf({"/docs/a"}, "v1"));
    installIndexerActingAtEveryRun("", failAddRunOf("/pub/x"));

    const Json::Value list = entriesOf({"/docs/a", "/pub/x", "/media/m"}, "v1");
    GroupChild apply(applying(list, entriesOf({"/pub/x", "/media/m"}, "v1")));
    EXPECT_EQ(exitCodeOf(apply.finish(kStuckSeconds)), kWorkOwed);
    EXPECT_TRUE(roleIsFree());
    EXPECT_EQ(testsupport::indexerRuns(), runsOfPairs({"/pub/x", "/media/m"}));
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/pub/x", 1}}));
    expectBitsFollowTheStoredList();

    const Json::Value next = entriesOf({"/docs/a", "/pub/x", "/media/m", "/misc/q"}, "v1");
    GroupChild nextApply(applying(next, entriesOf({"/misc/q"}, "v1")));
    EXPECT_EQ(exitCodeOf(nextApply.finish(kStuckSeconds)), kWorkOwed);
    EXPECT_TRUE(roleIsFree());
    EXPECT_EQ(testsupport::indexerRuns(), runsOfPairs({"/pub/x", "/media/m", "/misc/q"}))
        << "a folder was tried before its time";
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/pub/x", 1}}));

    testclock::advance(60);
    EXPECT_EQ(RecoverIndexFolderApply(), 1);
    EXPECT_TRUE(roleIsFree());
    EXPECT_EQ(testsupport::indexerRuns(), runsOfPairs({"/pub/x", "/media/m", "/misc/q", "/pub/x"}));
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/pub/x", 2}}));
    expectBitsFollowTheStoredList();
}

// A share database that takes no store (a folder where a store writes its
// temporary file): the bit step fails, and the added folder of a share
// whose bit could not be stored waits behind it; tried once, both stay owed
// (481) and the role is given up. Once stores work again, a recovery
// finishes.
TEST_F(WorkerRoleTest, ABitStepThatAlwaysFailsIsTriedOnceAndTheRoleGivenUp)
{
    writeStoredFile(entriesOf({"/docs/a"}, "v1"));
    const auto sharesAtStart = testsupport::readShareDB();
    const std::string obstacle = testsupport::shareDBPath() + ".tmp";
    testsupport::makeDirs(obstacle);

    const Json::Value list = entriesOf({"/docs/a", "/media/m"}, "v1");
    GroupChild apply(applying(list, entriesOf({"/media/m"}, "v1")));
    EXPECT_EQ(exitCodeOf(apply.finish(kStuckSeconds)), kWorkOwed);
    EXPECT_TRUE(roleIsFree());
    EXPECT_EQ(testsupport::indexerRuns(), std::vector<std::string>());
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/media/m", 0}}));
    EXPECT_EQ(testsupport::readShareDB(), sharesAtStart);

    EXPECT_EQ(RecoverIndexFolderApply(), 1);
    EXPECT_TRUE(roleIsFree());
    EXPECT_EQ(testsupport::indexerRuns(), std::vector<std::string>());

    rmdir(obstacle.c_str());
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_EQ(testsupport::indexerRuns(), runsOfPairs({"/media/m"}));
    expectBitsFollowTheStoredList();
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// More time than the bounded wait that the first caller may be kept beyond
// it: the step under way at its end (two runs and another apply's store)
// and the worker's last look, on a busy machine, under the sanitizers.
constexpr double kReleaseSlackSeconds = 15;

// Steps handed over without pause: every "-A" run of /misc/q lets another
// process apply an edit of it, and the run ends only once that apply has
// stored and handed its steps over, so the worker never runs out of steps.
// Its first caller is let go once it has waited the bounded wait after its
// own last step: it returns 0 with 481, the role is free, and what was
// handed over last stays owed, for a recovery.
TEST_F(WorkerRoleTest, AWorkerKeptBusyLetsItsCallerGoWithinTheBoundedWait)
{
    writeStoredFile(entriesOf({"/docs/a"}, "v1"));
    Fifo next("next-apply");
    Fifo applied("applied");
    Fifo ownLastRun("own-last-run");
    Fifo report("report");
    const std::string chain = rooted("/var/lib/velk/chain");
    testsupport::makeDirs(chain);
    const std::string letAnotherApply =
        "printf 'next\\n' > " + quoted(next) + "; read line < " + quoted(applied);
    installIndexerActingAtEveryRun(
        "",
        when(isRun("-A", "/misc/q") + " && [ -d " + shellQuoted(chain) + " ]", letAnotherApply) +
            "\n" +
            when(isRun("-A", "/docs/b"),
                 letAnotherApply + "; printf 'ended\\n' > " + quoted(ownLastRun)));

    // Applies an edit of /misc/q whenever a run asks for one.
    const Json::Value own = entriesOf({"/docs/a", "/docs/b"}, "v1");
    GroupChild others([&] {
        int applies = 0;
        int notHandedOver = 0;
        while (const auto line = next.readLine(kStuckSeconds)) {
            if (*line == "quit") {
                break;
            }
            ++applies;
            Json::Value list = own;
            const Json::Value edit = folderEntry("/misc/q", "edit " + std::to_string(applies));
            list.append(edit);
            Json::Value changed(Json::arrayValue);
            changed.append(edit);
            notHandedOver += applyCode(list, changed) != kAllDone ? 1 : 0;
            applied.writeLine();
        }
        report.writeLine(std::to_string(applies) + " " + std::to_string(notHandedOver));
        return 0;
    });

    GroupChild first(applying(own, entriesOf({"/docs/b"}, "v1")));
    ASSERT_TRUE(ownLastRun.readLine(kStuckSeconds)) << "the first apply's own last run never came";
    const double ownDone = secondsNow();
    const int status = first.finish(kLockWaitSeconds + kStuckSeconds);
    const double keptFor = secondsNow() - ownDone;

    rmdir(chain.c_str());
    next.writeLine("quit");
    EXPECT_EQ(exitCodeOf(others.finish(kStuckSeconds)), 0);
    const auto told = report.readLine(kStuckSeconds);
    ASSERT_TRUE(told);
    int applies = 0;
    int notHandedOver = 0;
    std::istringstream(*told) >> applies >> notHandedOver;

    EXPECT_EQ(exitCodeOf(status), kWorkOwed);
    EXPECT_LE(keptFor, kLockWaitSeconds + kReleaseSlackSeconds)
        << "the caller was kept beyond the bounded wait after its own steps";
    // Nor was it let go long before, while steps were handed over still.
    EXPECT_GE(keptFor, kLockWaitSeconds / 2.0) << "the caller was let go early";
    EXPECT_TRUE(roleIsFree());
    EXPECT_GE(applies, 2) << "the worker was not kept busy";
    EXPECT_EQ(notHandedOver, 0) << "of " << applies << " applies handed over";
    const std::vector<std::string> runs = testsupport::indexerRuns();
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(runs.begin(), runs.begin() + 2), runsOfPairs({"/docs/b"}));
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"updated", "/misc/q", 0}}));
    std::cout << "the caller returned " << keptFor << " s after its own last run, with " << applies
              << " applies handed over\n";

    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    expectBitsFollowTheStoredList();
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// ---- Killed worker -----------------------------------------------------

// The apply killed during the "-D" of the folder it deletes, with its run
// blocked: SIGKILL to the apply alone, so that its run goes on.
class KilledWorkerTest : public WorkerRoleTest {
protected:
    void SetUp() override
    {
        WorkerRoleTest::SetUp();
        writeStoredFile(entriesOf({"/docs/a", "/docs/b"}, "v1"));
        blocked_ = std::make_unique<BlockedRun>();
        installToolRecordingEnds(blocked_->at("-D", "/docs/b"));
        killed_ = std::make_unique<GroupChild>(applying(killedList_, entriesOf({"/pub/x"}, "v1")));
        if (!blocked_->hasStarted()) {
            ADD_FAILURE() << "the killed apply's run never came";
            return;
        }
        kill(killed_->pid(), SIGKILL);
        if (!waitUntil([this] { return killed_->ended(); })) {
            ADD_FAILURE() << "the killed apply did not end";
        }
    }

    // Deletes /docs/b, adds /pub/x.
    const Json::Value killedList_ = entriesOf({"/docs/a", "/pub/x"}, "v1");
    // Adds /media/m to it.
    const Json::Value nextList_ = entriesOf({"/docs/a", "/pub/x", "/media/m"}, "v1");
    std::unique_ptr<BlockedRun> blocked_;
    // Its group holds the stray run until the test ends it.
    std::unique_ptr<GroupChild> killed_;
};

enum class After { Recovery, Apply };

// How long a next worker that does not wait for the stray run is given to
// show it, by starting a run of its own. One that waits does so up to the
// bounded wait, far longer: nothing here is put in order by this time.
constexpr double kShowFaultSeconds = 0.5;

class KilledWorkerThenTest : public KilledWorkerTest,
                             public ::testing::WithParamInterface<After> {};

// The next worker, a recovery or an apply, takes the role at once, and lets
// the stray "-D" end before it runs the folder's pair again: the last run
// of that folder to end is an "-A" of the new worker.
TEST_P(KilledWorkerThenTest, TheStrayRunEndsBeforeTheFolderIsRunAgain)
{
    ASSERT_TRUE(killed_->ended());
    const bool recovery = GetParam() == After::Recovery;
    GroupChild next(recovery ? std::function<int()>(RecoverIndexFolderApply)
                             : applying(nextList_, entriesOf({"/media/m"}, "v1")));
    ASSERT_TRUE(waitUntil([&] { return queueNamesWorker(next.pid()) || next.ended(); }));
    const double waitingSince = secondsNow();
    EXPECT_FALSE(waitUntil([&] { return events().size() > 1 || next.ended(); }, kShowFaultSeconds))
        << "a run started beside the stray one";
    EXPECT_EQ(events(), (std::vector<std::string>{started(forgetRun("/docs/b"))}));

    blocked_->letGo();
    const int status = next.finish(kStuckSeconds);
    const double released = secondsNow() - waitingSince;

    EXPECT_EQ(exitCodeOf(status), 0) << "the wait for the stray run took " << released << " s";
    std::vector<std::string> expected = {started(forgetRun("/docs/b")),
                                         ended(forgetRun("/docs/b"))};
    std::vector<std::string> folders = {"/docs/b", "/pub/x"};
    if (!recovery) {
        folders.push_back("/media/m");
    }
    for (const std::string& run : runsOfPairs(folders)) {
        expected.push_back(started(run));
        expected.push_back(ended(run));
    }
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(readStoredFile().list, recovery ? killedList_ : nextList_);
    expectBitsFollowTheStoredList();
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

INSTANTIATE_TEST_SUITE_P(Next, KilledWorkerThenTest,
                         ::testing::Values(After::Recovery, After::Apply), [](const auto& info) {
                             return info.param == After::Recovery ? "Recovery" : "Apply";
                         });

// A stray run that never ends: the next apply waits for it the bounded
// wait, then returns 0 with 481, the folder's pair still owed and every
// other step done. Once that run is gone, a recovery finishes.
TEST_F(KilledWorkerTest, AStrayRunThatNeverEndsLeavesItsFolderOwed)
{
    ASSERT_TRUE(killed_->ended());
    const double start = secondsNow();
    const int code = applyCode(nextList_, entriesOf({"/media/m"}, "v1"));
    const double seconds = secondsNow() - start;

    EXPECT_EQ(code, kWorkOwed);
    EXPECT_GE(seconds, kLockWaitSeconds) << "the stray run was not waited for";
    EXPECT_LT(seconds, kLockWaitSeconds + kStuckSeconds);
    EXPECT_EQ(
        loggedLines("indexutils:481 "),
        (std::vector<std::string>{"indexutils:481 IndexFolderAction stopped after the store; the "
                                  "work it owes is kept in " +
                                  owedQueuePath()}));
    std::vector<std::string> expected = {started(forgetRun("/docs/b"))};
    for (const std::string& run : runsOfPairs({"/pub/x", "/media/m"})) {
        expected.push_back(started(run));
        expected.push_back(ended(run));
    }
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"deleted", "/docs/b", 0}}));
    expectBitsFollowTheStoredList();

    killed_->finish(0);  // the stray run with it
    GroupChild recovery(RecoverIndexFolderApply);
    EXPECT_EQ(exitCodeOf(recovery.finish(kStuckSeconds)), 0);
    for (const std::string& run : runsOfPairs({"/docs/b"})) {
        expected.push_back(started(run));
        expected.push_back(ended(run));
    }
    EXPECT_EQ(events(), expected);
    expectBitsFollowTheStoredList();
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// ---- Stale pid ---------------------------------------------------------

// Who the last run record and the worker record of the killed worker name.
enum class Named { TheKilledApply, InitProcess, ASleepingChild };

class StaleRunRecordTest : public KilledWorkerTest, public ::testing::WithParamInterface<Named> {
protected:
    // Makes the records name `pid` (with its start time), as if that
    // process had run the apply.
    static void nameInRecords(pid_t pid)
    {
        const unsigned long long start = posix::processStartTime(pid);
        ASSERT_NE(start, 0u) << "pid " << pid << " is not alive";
        std::string text;
        int renamed = 0;
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        for (const std::string& line : lines(owedQueuePath())) {
            Json::Value value;
            Json::Reader reader;
            if (reader.parse(line, value) && value.isArray() && !value.empty() &&
                value[0].isString()) {
                if (value[0] == "run" && value.size() == 7) {
                    value[3] = pid;
                    value[5] = static_cast<Json::UInt64>(start);
                    ++renamed;
                } else if (value[0] == "worker" && value.size() == 4) {
                    value[1] = pid;
                    value[2] = static_cast<Json::UInt64>(start);
                    ++renamed;
                }
            }
            text += Json::writeString(builder, value) + "\n";
        }
        ASSERT_GT(renamed, 0) << testsupport::readFile(owedQueuePath());
        const std::string temp = owedQueuePath() + ".edit";
        testsupport::writeFile(temp, text);
        ASSERT_EQ(rename(temp.c_str(), owedQueuePath().c_str()), 0);
    }
};

// The killed apply's group is killed, its stray run with it; the records
// then name the dead apply, or a live process that runs no indexer run.
// With no role held, a recovery carries every step out at once, without
// waiting for the process named.
TEST_P(StaleRunRecordTest, ARecoveryCarriesTheStepsOut)
{
    killed_->finish(0);
    testsupport::WaitingProcess sleeper;
    if (GetParam() == Named::InitProcess) {
        nameInRecords(1);
    } else if (GetParam() == Named::ASleepingChild) {
        nameInRecords(sleeper.pid());
    }
    ASSERT_TRUE(roleIsFree());
    ASSERT_NE(testsupport::readFile(owedQueuePath()).find("[\"run\","), std::string::npos)
        << "no run record:\n"
        << testsupport::readFile(owedQueuePath());

    const double start = secondsNow();
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_LT(secondsNow() - start, kLockWaitSeconds)
        << "the recovery waited for the process named";
    std::vector<std::string> expected = {started(forgetRun("/docs/b"))};
    for (const std::string& run : runsOfPairs({"/docs/b", "/pub/x"})) {
        expected.push_back(started(run));
        expected.push_back(ended(run));
    }
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(readStoredFile().list, killedList_);
    expectBitsFollowTheStoredList();
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

INSTANTIATE_TEST_SUITE_P(Named, StaleRunRecordTest,
                         ::testing::Values(Named::TheKilledApply, Named::InitProcess,
                                           Named::ASleepingChild),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Named::TheKilledApply: return "TheKilledApply";
                                 case Named::InitProcess: return "InitProcess";
                                 case Named::ASleepingChild: break;
                             }
                             return "ASleepingChild";
                         });

// ---- Downgrade ---------------------------------------------------------

// A queue file as the release before this one reads it: the header's
// "owedWork" is 1 and its "steps" a count, then exactly that many lines,
// each ["bits"] or [section, path, non-negative int]; any later line is a
// record, of which it applies only ["done", place]. The steps it reads, or
// why it would set the file aside.
struct EarlierReading {
    std::string notAQueue;  // empty when it reads as a queue
    std::vector<QueuedPair> pairs;
    int bitSteps = 0;
    int doneRecords = 0;
};

EarlierReading readAsEarlierRelease(const std::string& text)
{
    EarlierReading reading;
    std::istringstream in(text);
    std::string line;
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const auto parse = [&reader](const std::string& from, Json::Value& value) {
        return reader->parse(from.data(), from.data() + from.size(), &value, nullptr);
    };
    Json::Value value;
    if (!std::getline(in, line) || !parse(line, value) || !value.isObject() ||
        value["owedWork"] != 1 || !value["steps"].isUInt64()) {
        reading.notAQueue = "header " + line;
        return reading;
    }
    const Json::UInt64 steps = value["steps"].asUInt64();
    for (Json::UInt64 step = 0; step < steps; ++step) {
        if (!std::getline(in, line) || !parse(line, value) || !value.isArray() || value.empty() ||
            !value[0].isString()) {
            reading.notAQueue = "step line " + line;
            return reading;
        }
        const std::string kind = value[0].asString();
        if (kind == "bits" && value.size() == 1) {
            ++reading.bitSteps;
        } else if ((kind == "deleted" || kind == "added" || kind == "updated") &&
                   value.size() == 3 && value[1].isString() && value[2].isInt() &&
                   value[2].asInt() >= 0) {
            reading.pairs.push_back({kind, value[1].asString(), value[2].asInt()});
        } else {
            reading.notAQueue = "step line " + line;
            return reading;
        }
    }
    while (std::getline(in, line)) {
        if (parse(line, value) && value.isArray() && value.size() == 2 && value[0] == "done") {
            ++reading.doneRecords;
        }
    }
    return reading;
}

// The queue file of an apply whose tool fails every "-A", read at three
// moments: while its last pair's "-D" is blocked (the steps as queued, then
// the worker's records: worker, runs, failed tries, a step finished); after
// another apply rewrote it meanwhile (steps with ids and tries, the worker
// and its run under way); and as the worker left it (every pair with its
// failed try). Each reads as a queue by the earlier rule, holding every
// step still owed, and holds no record that rule would apply.
TEST_F(WorkerRoleTest, AQueueFileOfThisReleaseReadsAsAQueueByTheEarlierRule)
{
    writeStoredFile(entriesOf({"/docs/a", "/docs/b", "/misc/q"}, "v1"));
    BlockedRun blocked;
    installIndexerActingAtEveryRun(
        "", blocked.at("-D", "/misc/q") + "\n" + when("[ \"$1\" = -A ]", "exit 1"));

    // Deletes /docs/a, adds /pub/x, updates /misc/q.
    Json::Value list = entriesOf({"/docs/b", "/pub/x"}, "v1");
    Json::Value changed = entriesOf({"/pub/x"}, "v1");
    list.append(folderEntry("/misc/q", "v2"));
    changed.append(folderEntry("/misc/q", "v2"));
    GroupChild worker(applying(list, changed));
    ASSERT_TRUE(blocked.hasStarted()) << "the last pair's run never came";
    const std::string duringTheRun = testsupport::readFile(owedQueuePath());

    Json::Value more = list;
    more.append(folderEntry("/media/m", "v1"));
    GroupChild handing(applying(more, entriesOf({"/media/m"}, "v1")));
    EXPECT_EQ(exitCodeOf(handing.finish(kStuckSeconds)), kAllDone);
    const std::string rewritten = testsupport::readFile(owedQueuePath());

    blocked.letGo();
    EXPECT_EQ(exitCodeOf(worker.finish(kStuckSeconds)), kWorkOwed);
    const std::string left = testsupport::readFile(owedQueuePath());

    const struct {
        const char* moment;
        const std::string& text;
        std::vector<QueuedPair> pairs;
        int bitSteps;
        std::vector<std::string> records;  // kinds of record the file must hold
    } files[] = {
        {"during the run",
         duringTheRun,
         {{"deleted", "/docs/a", 0}, {"added", "/pub/x", 0}, {"updated", "/misc/q", 0}},
         1,
         {"step", "worker", "run", "tried", "finished"}},
        {"rewritten by another apply",
         rewritten,
         {{"deleted", "/docs/a", 1},
          {"added", "/pub/x", 1},
          {"added", "/media/m", 0},
          {"updated", "/misc/q", 0}},
         1,
         {"step", "worker", "run"}},
        {"as the worker left it",
         left,
         {{"deleted", "/docs/a", 1},
          {"added", "/pub/x", 1},
          {"added", "/media/m", 1},
          {"updated", "/misc/q", 1}},
         0,
         {"step"}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(std::string(file.moment) + ":\n" + file.text);
        const EarlierReading reading = readAsEarlierRelease(file.text);
        EXPECT_EQ(reading.notAQueue, "");
        EXPECT_EQ(reading.pairs, file.pairs);
        EXPECT_EQ(reading.bitSteps, file.bitSteps);
        EXPECT_EQ(reading.doneRecords, 0);
        for (const std::string& kind : file.records) {
            EXPECT_NE(file.text.find("\n[\"" + kind + "\","), std::string::npos)
                << "no " << kind << " record";
        }
    }
}

}  // namespace
