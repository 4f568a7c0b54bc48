// SPDX-License-Identifier: MIT
// An apply killed with SIGKILL anywhere converges: over the host stand-in, a
// real applier process (with the indexer runs it starts) is killed at random
// moments and at fixed points of its work, then RecoverIndexFolderApply() or
// one more apply of the same list runs in a fresh process. Afterwards, every
// time:
//   - the share bits equal the stored list (other bits and the fixed shares
//     untouched), and the stored file is one whole list;
//   - every folder of the interrupted apply, once its list took effect, has
//     had a whole "-D" then "-A" pair, before the kill or after it;
//   - no queue is left.
// The random kills and the fixed points run once more with a folder whose
// "-A" the indexer fails at every attempt: its pair may stay queued (and a recovery that leaves it
// returns 1) until three counted attempts drop it; nothing else is lost.
//
// The random kills run again with the stand-in's DORVUExec in its other
// modes: returning the tool's process id, and returning at once while the
// tool runs on. Returning at once, each process's runs are waited for
// (every run holds a pipe the process was given; the wait ends when the
// last one closes it) before anything is judged, a kill ends the applier
// alone (the runs it started are the platform's), and a pair needs both
// runs in no order: runs that go on side by side write their lines as they
// come. A power cut (the kill ends the runs too) can
// leave a folder without its runs there, since its pair counted as done
// when its "-A" started; that run counts those pairs and holds the rest.
//
// The fixed points are reached for real: the indexer tool kills its parent
// at a chosen run (before or after writing its line), and the test kills the
// applier the moment the queue, the stored list or the share database is
// renamed into place, with a list or a share database large enough that the
// next step takes a while. Each fixed point is confirmed from what the kill
// left behind; one that was missed is tried again.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply_device.h"
#include "private_sandbox_mount.h"
#include "process_group.h"
#include "rename_watch.h"
#include "support/host_device.h"
#include "support/platform_variants.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using namespace applyproof;
using testsupport::rooted;
using testsupport::ShareEntry;

namespace {

// Landed kills of the random part: each one interrupts a live applier. One
// round (apply, kill, recovery process, checks) takes some 15 ms natively
// with the sandbox on tmpfs and some 70 ms under qemu-user, so 200 of them
// take seconds natively and well under half a minute emulated.
constexpr int kRandomKills = 200;
// Rounds whose kill comes after the applier ended do not count; this bounds
// how many rounds may be spent on the way.
constexpr int kMostRandomRounds = 3 * kRandomKills;
// Tries to reach a fixed point that is met by watching the sandbox.
constexpr int kFixedPointTries = 8;
// No applier or recovery of these small lists takes this long, even under
// emulation; one that does is killed and reported.
constexpr double kProcessTimeoutSeconds = 120;
// Padding that makes the stored list's text long (some 600 kB), so that the
// kill at the queue's rename lands while the list is being written.
constexpr int kPaddingEntries = 4000;
// Shares whose bit is wrong at the start of a walk, so that the walk stores
// each of them (a rewrite of the database each) and takes a while. They come
// first in the database; the kill in the walk comes at the store of the
// tenth.
constexpr int kFillerShares = 200;
constexpr int kStoresBeforeTheWalkKill = 10;

std::vector<ShareEntry> deviceShares()
{
    // Bits other than 0x20 that no apply may touch, and two fixed shares
    // whose bit stays as it is, one set and one clear.
    return {{"docs", shareLocation("docs"), 0x05},   {"pub", shareLocation("pub"), 0x105},
            {"media", shareLocation("media"), 0x01}, {"misc", shareLocation("misc"), 0x04},
            {"spare", shareLocation("spare"), 0x05}, {"photo", shareLocation("photo"), 0x25},
            {"Homes", shareLocation("Homes"), 0x04}};
}

std::vector<ShareEntry> fillerShares()
{
    std::vector<ShareEntry> shares;
    for (int i = 0; i < kFillerShares; ++i) {
        char name[16];
        snprintf(name, sizeof name, "fill%03d", i);
        shares.push_back({name, shareLocation(name), 0x05});
    }
    return shares;
}

const std::vector<std::string> kFolders = {"/docs/a", "/docs/b",  "/pub/x",
                                           "/pub/y",  "/media/m", "/misc/q"};

// The folder whose "-A" the indexer fails at every attempt, in the proofs
// that have one: added by the move of every kind, deleted by the next.
const char kAlwaysFailed[] = "/pub/y";
// A folder is tried on a schedule and given up only after days: within one
// test, a pair that always fails is never tried this often.
constexpr int kMostAttempts = 3;

Json::Value listOf(const std::vector<std::pair<std::string, std::string>>& entries)
{
    Json::Value list(Json::arrayValue);
    for (const auto& [path, tag] : entries) {
        list.append(folderEntry(path, tag));
    }
    return list;
}

// The lists the rounds move between, in a cycle. Every move deletes, adds or
// updates a few folders and sets and clears bits; one list is empty, so that
// the file is removed; the move from the fourth to the fifth does all three.
const std::vector<Json::Value>& cycleLists()
{
    static const std::vector<Json::Value> lists = {
        listOf({{"/docs/a", "v1"}, {"/pub/x", "v1"}}),
        listOf({{"/docs/a", "v1"}, {"/media/m", "v1"}}),
        Json::Value(Json::arrayValue),
        listOf({{"/misc/q", "v1"}, {"/docs/b", "v1"}}),
        listOf({{"/misc/q", "v2"}, {"/pub/y", "v1"}}),
    };
    return lists;
}

// The move whose apply deletes, adds and updates: from cycleLists()[3].
constexpr size_t kMoveOfEveryKind = 3;

Json::Value padded(Json::Value list)
{
    for (int i = 0; i < kPaddingEntries; ++i) {
        list.append(folderEntry("/misc/q", "padding " + std::to_string(i)));
    }
    return list;
}

// One interrupted apply: from the stored list to the next.
struct Round {
    Json::Value from;
    Json::Value to;
    Json::Value changed;
    Classified classified;

    Round(Json::Value stored, Json::Value next) : from(std::move(stored)), to(std::move(next))
    {
        changed = changedEntries(from, to);
        classified = classify(from, to, changed);
    }
};

enum class Recovery { Recover, ApplyAgain };

const char* nameOf(Recovery recovery)
{
    return recovery == Recovery::Recover ? "Recover" : "ApplyAgain";
}

// What a killed applier left behind.
struct AfterKill {
    int status = 0;
    bool killed = false;  // SIGKILL ended a live applier
    StoredFile stored;
    bool queue = false;
    std::vector<std::string> runs;  // written before the kill
    // Every run it started has ended (where DORVUExec does not wait, the
    // runs go on after the applier).
    bool runsEnded = true;
};

// Whether the queue owes more than the pairs of `alwaysFailed`, which may be
// left from earlier rounds; with no such folder, whether there is a queue.
bool queueOwesMoreThan(const std::string& alwaysFailed)
{
    if (alwaysFailed.empty()) {
        return testsupport::pathExists(owedQueuePath());
    }
    for (const QueuedPair& pair : queuedPairs()) {
        if (pair.path != alwaysFailed) {
            return true;
        }
    }
    return false;
}

bool stillQueued(const std::string& folder)
{
    if (!testsupport::pathExists(owedQueuePath())) {
        return false;
    }
    for (const QueuedPair& pair : queuedPairs()) {
        if (pair.path == folder) {
            return true;
        }
    }
    return false;
}

// The faults of a queue that is left: none when it holds only pairs of
// `alwaysFailed` with fewer attempts than drop them.
std::vector<std::string> leftQueueFaults(const std::string& alwaysFailed)
{
    if (!testsupport::pathExists(owedQueuePath())) {
        return {};
    }
    if (alwaysFailed.empty() || queueOwesMoreThan(alwaysFailed)) {
        return {"a queue is left"};
    }
    std::vector<std::string> faults;
    for (const QueuedPair& pair : queuedPairs()) {
        if (pair.attempts >= kMostAttempts) {
            faults.push_back("the queue keeps " + pair.path + " at " +
                             std::to_string(pair.attempts) + " attempts");
        }
    }
    return faults;
}

AfterKill lookAfterKill(GroupChild& applier, const std::string& alwaysFailed = "")
{
    AfterKill after;
    after.runsEnded = applier.awaitDescendants(kProcessTimeoutSeconds);
    after.status = applier.finish(kProcessTimeoutSeconds);
    after.killed = WIFSIGNALED(after.status) && WTERMSIG(after.status) == SIGKILL;
    after.stored = readStoredFile();
    after.queue = queueOwesMoreThan(alwaysFailed);
    after.runs = testsupport::indexerRuns();
    return after;
}

std::function<int()> applierOf(const Round& round)
{
    return [&round] {
        IndexFolderAction action;
        return action.onApply(round.to, round.changed);
    };
}

// The recovery (or the apply again) in a process of its own; with its
// runs watched, it is over once they have ended too.
int recoverIn(const Round& round, Recovery recovery,
              Descendants descendants = Descendants::NotWatched)
{
    GroupChild process(
        [&] {
            if (recovery == Recovery::Recover) {
                return RecoverIndexFolderApply();
            }
            IndexFolderAction action;
            return action.onApply(round.to, round.changed);
        },
        descendants);
    if (!process.awaitDescendants(kProcessTimeoutSeconds)) {
        process.killGroup();
    }
    return process.finish(kProcessTimeoutSeconds);
}

std::string describe(const Json::Value& list)
{
    std::string paths;
    for (const Json::Value& entry : list) {
        paths += (paths.empty() ? "" : ",") + entry["path"].asString();
    }
    return "[" + paths + "]";
}

// The faults of one round once the recovery (or the apply again) has run;
// empty when it converged. The pairs of `alwaysFailed` may stay queued.
// How the runs of one folder's pair show in the indexer's log.
enum class PairRuns {
    InOrder,  // "-D" right followed by "-A": DORVUExec waits for each run
    // both, in any order and with other runs between: DORVUExec returns at
    // once, so the runs go on side by side and write their lines as they
    // come
    Started,
};

bool hasPair(const std::vector<std::string>& runs, const std::string& folder, PairRuns pairRuns)
{
    if (pairRuns == PairRuns::InOrder) {
        return hasWholePair(runs, folder);
    }
    return std::find(runs.begin(), runs.end(), forgetRun(folder)) != runs.end() &&
           std::find(runs.begin(), runs.end(), addRun(folder)) != runs.end();
}

std::vector<std::string> convergenceFaults(const Round& round, const AfterKill& killed,
                                           Recovery recovery, int recoveryStatus,
                                           const std::vector<ShareEntry>& shares,
                                           const std::string& alwaysFailed = "",
                                           PairRuns pairRuns = PairRuns::InOrder)
{
    std::vector<std::string> faults;
    if (!killed.runsEnded) {
        faults.push_back("the applier's runs were still going after the wait");
    }
    if (!killed.killed && !testsupport::exitedWith(killed.status, 0)) {
        faults.push_back(std::string("the applier ended with ") +
                         testsupport::describeStatus(killed.status));
    }
    if (!killed.stored.whole ||
        (killed.stored.list != round.from && killed.stored.list != round.to)) {
        faults.push_back("after the kill the file holds neither list: " +
                         describe(killed.stored.list));
    }
    // A recovery that leaves a pair owed says so with 1.
    const bool owedLeft = testsupport::pathExists(owedQueuePath()) && !alwaysFailed.empty();
    const bool recoveryOwes =
        recovery == Recovery::Recover && owedLeft && testsupport::exitedWith(recoveryStatus, 1);
    if (!testsupport::exitedWith(recoveryStatus, 0) && !recoveryOwes) {
        faults.push_back(std::string(nameOf(recovery)) + " ended with " +
                         testsupport::describeStatus(recoveryStatus));
    }
    const StoredFile stored = readStoredFile();
    const Json::Value& expected = recovery == Recovery::ApplyAgain ? round.to : killed.stored.list;
    if (!stored.whole || stored.list != expected) {
        faults.push_back("stored " + describe(stored.list) + ", expected " + describe(expected));
    }
    const std::vector<ShareEntry> database = testsupport::readShareDB();
    const std::vector<ShareEntry> following = sharesFollowing(stored.list, shares);
    for (size_t i = 0; i < following.size(); ++i) {
        if (i >= database.size() || database[i] != following[i]) {
            std::ostringstream text;
            text << "share " << following[i] << " is "
                 << (i < database.size() ? database[i] : ShareEntry{});
            faults.push_back(text.str());
        }
    }
    const std::vector<std::string> queueFaults = leftQueueFaults(alwaysFailed);
    faults.insert(faults.end(), queueFaults.begin(), queueFaults.end());
    // The list took effect (or its queue owes the work): every folder of
    // the apply has had its whole pair, before the kill or after it.
    if (killed.stored.list == round.to || killed.queue) {
        const std::vector<std::string> all = testsupport::indexerRuns();
        const std::vector<std::string> after(all.begin() + static_cast<long>(killed.runs.size()),
                                             all.end());
        for (const std::string& folder : round.classified.all()) {
            // The folder that always fails may wait for its next try,
            // still owed.
            if (folder == alwaysFailed && stillQueued(alwaysFailed)) {
                continue;
            }
            if (!hasPair(killed.runs, folder, pairRuns) && !hasPair(after, folder, pairRuns)) {
                faults.push_back("no whole -D/-A pair for " + folder);
            }
        }
    }
    return faults;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

class ApplyConvergenceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mount_ = std::make_unique<PrivateSandboxMount>();
        if (!mount_->mounted()) {
            std::cout << "sandbox stays on disk (" << mount_->whyNot() << ")\n";
        }
        subreaper_ = becomeSubreaper();
        if (!subreaper_) {
            std::cout << "not the reaper of orphans: killed groups are waited for by polling\n";
        }
    }
    static void TearDownTestSuite() { mount_.reset(); }

    // The device with `stored` stored and every bit in step with it.
    void startFrom(const Json::Value& stored, bool withFillers)
    {
        testsupport::resetSandbox();
        shares_ = deviceShares();
        std::vector<ShareEntry> all = shares_;
        if (withFillers) {
            const std::vector<ShareEntry> fillers = fillerShares();
            all.insert(all.begin(), fillers.begin(), fillers.end());
        }
        layOutShares(all, kFolders);
        std::vector<ShareEntry> inStep = sharesFollowing(stored, all);
        for (ShareEntry& share : inStep) {
            if (share.name.rfind("fill", 0) == 0) {
                share.status |= kIndexFolderBit;  // wrong: no list holds these
            }
        }
        testsupport::writeShareDB(inStep);
        shares_ = all;
        if (stored.empty()) {
            unlink(confPath().c_str());
        } else {
            writeStoredFile(stored);
        }
    }

    static void clearRuns() { unlink(testsupport::indexerLogPath().c_str()); }

    // What a kill ends where DORVUExec returns at once: the applier alone
    // (the runs it started are the platform's, and run to their end), or
    // the applier and every run it started, as a power cut does. Elsewhere
    // a kill ends the whole tree.
    enum class KillReach { ApplierAlone, WholeTree };

    // Over the stand-in's DORVUExec as `platform` says (a row of
    // testsupport::hostPlatformVariants()), or as it is by default.
    void killAtRandom(const std::string& alwaysFailed,
                      const testsupport::PlatformVariant* platform = nullptr,
                      KillReach reach = KillReach::ApplierAlone);

    static std::unique_ptr<PrivateSandboxMount> mount_;
    static bool subreaper_;
    std::vector<ShareEntry> shares_;
};

std::unique_ptr<PrivateSandboxMount> ApplyConvergenceTest::mount_;
bool ApplyConvergenceTest::subreaper_ = false;

// Where a kill lands, as far as the files tell.
const char* stageAfterKill(const Round& round, const AfterKill& after)
{
    if (after.stored.list == round.from) {
        return after.queue ? "queue written, list not stored" : "nothing stored";
    }
    if (after.queue) {
        return after.runs.empty() ? "stored, no run yet" : "stored, during the runs";
    }
    return "finished";
}

// Kills appliers at random moments until kRandomKills landed, each
// followed by a recovery or the apply again, and checks every round.
void ApplyConvergenceTest::killAtRandom(const std::string& alwaysFailed,
                                        const testsupport::PlatformVariant* platform,
                                        KillReach reach)
{
    const auto& lists = cycleLists();
    startFrom(lists[0], false);
    if (alwaysFailed.empty()) {
        testsupport::installRecordingIndexer();
    } else {
        installIndexerActingAtEveryRun("", failAddRunOf(alwaysFailed));
    }
    // Where DORVUExec returns at once, every process's runs are waited for
    // before anything is judged, and their lines come in any order.
    const bool detached =
        platform != nullptr && platform->exec == testsupport::ExecVariant::ReturnsAtOnce;
    // A run cut by a power cut after its pair was counted done (when it
    // started) is not run again: only a platform that waits for the tool
    // can keep that from happening. Those pairs are counted, not failed.
    const bool runsCutWithTheApplier = detached && reach == KillReach::WholeTree;
    int pairsLostWithTheirRuns = 0;
    const Descendants runs = detached ? Descendants::Watched : Descendants::NotWatched;
    const PairRuns pairRuns = detached ? PairRuns::Started : PairRuns::InOrder;
    if (platform != nullptr) {
        testsupport::useHostPlatform(*platform);
        std::cout << "DORVUExec " << platform->name << "\n";
    }

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::cout << "seed " << seed << "\n";

    // How long a whole apply of each move takes here: the span the kills
    // are drawn from. Measured on rounds without a kill, which must converge
    // as well.
    std::vector<double> spans(lists.size(), 0.0);
    int leftQueued = 0;  // rounds after which the always failed pair stayed queued
    for (size_t i = 0; i < lists.size(); ++i) {
        const Round round(lists[i], lists[(i + 1) % lists.size()]);
        clearRuns();
        const double start = secondsNow();
        GroupChild applier(applierOf(round), runs);
        const AfterKill after = lookAfterKill(applier, alwaysFailed);
        spans[i] = secondsNow() - start;
        const auto faults = convergenceFaults(round, after, Recovery::Recover,
                                              recoverIn(round, Recovery::Recover, runs), shares_,
                                              alwaysFailed, pairRuns);
        ASSERT_TRUE(faults.empty()) << "uninterrupted apply " << i << joined(faults);
        leftQueued += testsupport::pathExists(owedQueuePath()) ? 1 : 0;
    }

    int landed = 0;
    int rounds = 0;
    int converged = 0;
    int reported = 0;
    std::map<std::string, int> stages;
    while (landed < kRandomKills && rounds < kMostRandomRounds) {
        ++rounds;
        const StoredFile stored = readStoredFile();
        const auto current = std::find(lists.begin(), lists.end(), stored.list);
        ASSERT_NE(current, lists.end()) << "stored " << describe(stored.list);
        const size_t index = static_cast<size_t>(current - lists.begin());
        const Round round(lists[index], lists[(index + 1) % lists.size()]);
        const Recovery recovery = landed % 2 == 0 ? Recovery::Recover : Recovery::ApplyAgain;
        clearRuns();

        std::uniform_real_distribution<double> moment(0.0, spans[index]);
        const double delay = moment(random);
        GroupChild applier(applierOf(round), runs);
        sleepSeconds(delay);
        if (detached && reach == KillReach::ApplierAlone) {
            applier.killChild();
        } else {
            applier.killGroup();
        }
        const AfterKill after = lookAfterKill(applier, alwaysFailed);
        if (!after.killed) {
            // Too late: the apply had ended. Its span was measured once, maybe
            // while the machine was busier; the kills aim within a shorter one
            // from now on, so that a quiet machine still lands them.
            spans[index] *= 0.8;
            continue;
        }
        ++landed;
        ++stages[stageAfterKill(round, after)];
        auto faults = convergenceFaults(round, after, recovery, recoverIn(round, recovery, runs),
                                        shares_, alwaysFailed, pairRuns);
        if (runsCutWithTheApplier) {
            const auto lost = std::remove_if(faults.begin(), faults.end(), [](const auto& fault) {
                return fault.rfind("no whole -D/-A pair for ", 0) == 0;
            });
            pairsLostWithTheirRuns += static_cast<int>(faults.end() - lost);
            faults.erase(lost, faults.end());
        }
        leftQueued += testsupport::pathExists(owedQueuePath()) ? 1 : 0;
        if (faults.empty()) {
            ++converged;
        } else if (++reported <= 10) {
            ADD_FAILURE() << "kill " << landed << " (" << describe(round.from) << " -> "
                          << describe(round.to) << ", after " << delay * 1000 << " ms, "
                          << stageAfterKill(round, after) << ", then " << nameOf(recovery)
                          << "):" << joined(faults);
        }
    }
    std::cout << "whole applies took";
    for (double span : spans) {
        std::cout << " " << static_cast<int>(span * 1000) << " ms";
    }
    std::cout << "\nrandom kills: " << landed << " landed in " << rounds << " rounds, " << converged
              << " converged";
    for (const auto& [stage, count] : stages) {
        std::cout << "; " << stage << ": " << count;
    }
    if (!alwaysFailed.empty()) {
        std::cout << "; " << alwaysFailed << " left queued after " << leftQueued << " rounds";
        // Its first add fails next to a folder that succeeds: it stays queued.
        EXPECT_GT(leftQueued, 0) << "the failing folder was never owed";
    }
    if (runsCutWithTheApplier) {
        std::cout << "; pairs lost with their runs: " << pairsLostWithTheirRuns;
    }
    std::cout << "\n";
    EXPECT_EQ(landed, kRandomKills) << "too many kills came after the apply had ended";
    EXPECT_EQ(converged, landed);
}

TEST_F(ApplyConvergenceTest, RandomKillsConverge)
{
    killAtRandom("");
}

TEST_F(ApplyConvergenceTest, RandomKillsConvergeWithAFolderTheIndexerAlwaysFails)
{
    killAtRandom(kAlwaysFailed);
}

// The same where the stand-in's DORVUExec does not wait for the tool, and
// where it gives the tool's process id: a result that is not negative is a
// run carried out.
class ExecModeConvergenceTest : public ApplyConvergenceTest,
                                public ::testing::WithParamInterface<testsupport::PlatformVariant> {
};

TEST_P(ExecModeConvergenceTest, RandomKillsConverge)
{
    killAtRandom("", &GetParam());
}

std::vector<testsupport::PlatformVariant> hostRowsThatDoNotWaitWithZero()
{
    std::vector<testsupport::PlatformVariant> rows;
    for (const testsupport::PlatformVariant& row : testsupport::hostPlatformVariants()) {
        if (row.exec != testsupport::ExecVariant::WaitsZeroOnSuccess) {
            rows.push_back(row);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Exec, ExecModeConvergenceTest,
                         ::testing::ValuesIn(hostRowsThatDoNotWaitWithZero()),
                         [](const auto& info) { return info.param.testName; });

// A power cut where DORVUExec returns at once: the kill ends the runs
// along with the applier. A pair counts as done once its "-A" has started,
// so a folder whose runs were cut then is not run again, and that cannot
// be told from the queue. Everything else converges: one whole list, bits
// in step with it, no queue left, and every other folder's pair.
TEST_F(ApplyConvergenceTest, RandomPowerCutsWhereExecReturnsAtOnceLoseOnlyPairsCutShort)
{
    killAtRandom("", &testsupport::platformVariant("returns at once, ENOENT"),
                 KillReach::WholeTree);
}

// ---- Fixed points ------------------------------------------------------

// How the kill of a fixed point is brought about.
enum class Trigger {
    QueueRenamed,       // the test kills when the queue is renamed into place
    ListRenamed,        // ... when the stored list is
    ShareDBRenamed,     // ... at the walk's tenth rename of the share database
    IndexerBeforeLine,  // the indexer tool kills its parent at a run, before its line
    IndexerAfterLine,   // ... after its line
};

struct FixedPoint {
    const char* name;
    size_t move;  // the round moves from cycleLists()[move] to the next list
    Trigger trigger;
    bool paddedLists;
    bool fillers;
    // The indexer run (from 1) that kills, for the indexer triggers.
    std::function<int(const Classified&)> run;
    // Empty when what the kill left shows the point was reached, else what
    // it shows.
    std::function<std::string(const Round&, const AfterKill&)> reached;
};

std::string runsOf(const AfterKill& after)
{
    return std::to_string(after.runs.size()) + " runs" +
           (after.runs.empty() ? "" : ", last " + after.runs.back());
}

std::string storedWithQueueAndRuns(const Round& round, const AfterKill& after, size_t runs)
{
    if (after.stored.list != round.to || !after.queue || after.runs.size() != runs) {
        return std::string("stored ") + describe(after.stored.list) +
               (after.queue ? ", queue, " : ", no queue, ") + runsOf(after);
    }
    return "";
}

std::string lastRunIs(const Round& round, const AfterKill& after, size_t runs,
                      const std::string& line)
{
    const std::string seen = storedWithQueueAndRuns(round, after, runs);
    if (!seen.empty() || after.runs.back() == line) {
        return seen;
    }
    return "last run " + after.runs.back();
}

int deletedRuns(const Classified& classified)
{
    return 2 * static_cast<int>(classified.deleted.size());
}

std::vector<FixedPoint> fixedPoints()
{
    return {
        {"AfterTheQueue", kMoveOfEveryKind, Trigger::QueueRenamed, true, false, nullptr,
         [](const Round& round, const AfterKill& after) -> std::string {
             if (after.stored.list == round.from && after.queue && after.runs.empty()) {
                 return "";
             }
             return std::string(after.stored.list == round.to ? "list stored" : "old list") +
                    (after.queue ? ", queue, " : ", no queue, ") + runsOf(after);
         }},
        {"AfterTheStore", kMoveOfEveryKind, Trigger::ListRenamed, false, false, nullptr,
         [](const Round& round, const AfterKill& after) {
             return storedWithQueueAndRuns(round, after, 0);
         }},
        {"AfterTheSignals", kMoveOfEveryKind, Trigger::IndexerBeforeLine, false, false,
         [](const Classified&) { return 1; },
         [](const Round& round, const AfterKill& after) {
             return storedWithQueueAndRuns(round, after, 0);
         }},
        {"BetweenTheRunsOfADeletedFolder", kMoveOfEveryKind, Trigger::IndexerAfterLine, false,
         false, [](const Classified&) { return 1; },
         [](const Round& round, const AfterKill& after) {
             return lastRunIs(round, after, 1, forgetRun(round.classified.deleted.front()));
         }},
        {"InTheShareWalk", kMoveOfEveryKind, Trigger::ShareDBRenamed, false, true, nullptr,
         [](const Round& round, const AfterKill& after) -> std::string {
             int stillSet = 0;
             for (const ShareEntry& share : testsupport::readShareDB()) {
                 stillSet += share.name.rfind("fill", 0) == 0 && (share.status & kIndexFolderBit);
             }
             const std::string seen = storedWithQueueAndRuns(
                 round, after, static_cast<size_t>(deletedRuns(round.classified)));
             if (!seen.empty() || stillSet == 0 || stillSet == kFillerShares) {
                 return seen + ", " + std::to_string(stillSet) + " wrong bits left";
             }
             return "";
         }},
        {"BetweenTheRunsOfAnAddedFolder", kMoveOfEveryKind, Trigger::IndexerAfterLine, false, false,
         [](const Classified& classified) { return deletedRuns(classified) + 1; },
         [](const Round& round, const AfterKill& after) {
             return lastRunIs(round, after, static_cast<size_t>(deletedRuns(round.classified)) + 1,
                              forgetRun(round.classified.added.front()));
         }},
        {"BetweenTheRunsOfAnUpdatedFolder", kMoveOfEveryKind, Trigger::IndexerAfterLine, false,
         false,
         [](const Classified& classified) {
             return deletedRuns(classified) + 2 * static_cast<int>(classified.added.size()) + 1;
         },
         [](const Round& round, const AfterKill& after) {
             const Classified& classified = round.classified;
             return lastRunIs(
                 round, after,
                 static_cast<size_t>(deletedRuns(classified)) + 2 * classified.added.size() + 1,
                 forgetRun(classified.updated.front()));
         }},
        {"AfterTheLastRun", kMoveOfEveryKind, Trigger::IndexerAfterLine, false, false,
         [](const Classified& classified) { return 2 * static_cast<int>(classified.all().size()); },
         [](const Round& round, const AfterKill& after) {
             return storedWithQueueAndRuns(round, after, 2 * round.classified.all().size());
         }},
        {"AfterTheRemovalBetweenTheRunsOfADeletedFolder", 1, Trigger::IndexerAfterLine, false,
         false, [](const Classified&) { return 1; },
         [](const Round& round, const AfterKill& after) {
             if (after.stored.present) {
                 return std::string("the file is still there");
             }
             return lastRunIs(round, after, 1, forgetRun(round.classified.deleted.front()));
         }},
    };
}

// Whether the indexer fails the "-A" of kAlwaysFailed at every attempt.
enum class Failing { None, OneFolder };

class FixedPointTest
    : public ApplyConvergenceTest,
      public ::testing::WithParamInterface<std::tuple<FixedPoint, Recovery, Failing>> {
protected:
    // Runs the applier until the trigger kills it.
    AfterKill killAt(const FixedPoint& point, const Round& round, const std::string& alwaysFailed)
    {
        clearRuns();
        const std::string failing = alwaysFailed.empty() ? "" : failAddRunOf(alwaysFailed);
        if (point.run) {
            installTriggeredIndexer(point.run(round.classified),
                                    point.trigger == Trigger::IndexerBeforeLine ? kKillParent : "",
                                    point.trigger == Trigger::IndexerAfterLine ? kKillParent : "",
                                    failing);
        } else if (!alwaysFailed.empty()) {
            installIndexerActingAtEveryRun("", failing);
        } else {
            testsupport::installRecordingIndexer();
        }
        std::unique_ptr<RenameWatch> watch;
        if (point.trigger == Trigger::QueueRenamed) {
            watch = std::make_unique<RenameWatch>(etcDir(), "index_folder.conf.owed");
        } else if (point.trigger == Trigger::ListRenamed) {
            watch = std::make_unique<RenameWatch>(etcDir(), "index_folder.conf");
        } else if (point.trigger == Trigger::ShareDBRenamed) {
            watch = std::make_unique<RenameWatch>(rooted("/var/lib/velk"), "shares.db");
        }
        GroupChild applier(applierOf(round));
        if (watch) {
            const int times =
                point.trigger == Trigger::ShareDBRenamed ? kStoresBeforeTheWalkKill : 1;
            watch->wait(
                kProcessTimeoutSeconds, [&] { return applier.ended(); }, times);
            applier.killGroup();
        }
        return lookAfterKill(applier, alwaysFailed);
    }
};

TEST_P(FixedPointTest, ConvergesAfterTheKill)
{
    const auto& [point, recovery, failing] = GetParam();
    // The move of every kind adds it: its pair stays queued.
    const std::string alwaysFailed = failing == Failing::OneFolder ? kAlwaysFailed : "";
    const auto& lists = cycleLists();
    Json::Value from = lists[point.move];
    Json::Value to = lists[(point.move + 1) % lists.size()];
    if (point.paddedLists) {
        from = padded(from);
        to = padded(to);
    }
    const Round round(from, to);

    std::string missed;
    for (int attempt = 1; attempt <= kFixedPointTries; ++attempt) {
        startFrom(round.from, point.fillers);
        // The daemons, to confirm the signals were sent before the first run.
        testsupport::RecordingDaemon indexDaemon(rooted("/var/run/velkindexd.pid"));
        testsupport::RecordingDaemon mediaServer(rooted("/var/run/dms.pid"));
        const AfterKill after = killAt(point, round, alwaysFailed);
        missed = after.killed ? point.reached(round, after) : "an apply that ended by itself";
        if (point.trigger == Trigger::IndexerBeforeLine && missed.empty()) {
            // Before the first run: both daemons were told already.
            EXPECT_FALSE(indexDaemon.waitForSignals(1).empty());
            EXPECT_FALSE(mediaServer.waitForSignals(1).empty());
        }
        if (!missed.empty()) {
            continue;
        }
        const auto faults = convergenceFaults(round, after, recovery, recoverIn(round, recovery),
                                              shares_, alwaysFailed);
        EXPECT_TRUE(faults.empty()) << joined(faults);
        if (attempt > 1) {
            std::cout << point.name << " reached at try " << attempt << "\n";
        }
        return;
    }
    FAIL() << point.name << " not reached in " << kFixedPointTries << " tries; the kill left "
           << missed;
}

void PrintTo(const FixedPoint& point, std::ostream* out)
{
    *out << point.name;
}

INSTANTIATE_TEST_SUITE_P(
    FixedPoints, FixedPointTest,
    ::testing::Combine(::testing::ValuesIn(fixedPoints()),
                       ::testing::Values(Recovery::Recover, Recovery::ApplyAgain),
                       ::testing::Values(Failing::None, Failing::OneFolder)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + nameOf(std::get<1>(info.param)) +
               (std::get<2>(info.param) == Failing::OneFolder ? "_OneFolderAlwaysFailed" : "");
    });

}  // namespace
