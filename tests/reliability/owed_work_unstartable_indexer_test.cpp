// SPDX-License-Identifier: MIT
// Runs that never started are owed, never counted as done, over the host
// stand-in with real processes: the indexer tool cannot be started (no run
// bit on it; an address-space limit that leaves posix_spawn no room for the
// child's stack; few free descriptors). The apply still stores its list and
// returns 0, logs 481, and the queue holds every pair; the next apply or
// recovery, with a tool that starts, tells them and leaves no queue. A
// folder whose "-A" fails at three attempts, each in a round in which
// another folder's "-A" succeeded, is dropped with its log line.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/settable_clock.h"
#include "support/child_process.h"
#include "descriptor_limit.h"
#include "owed_work_fixture.h"
#include "reliability_json.h"
#include "support/json_test_helpers.h"

using namespace VELKIndexUtils;
using namespace applyproof;

namespace {

// ---- What keeps the tool from starting ---------------------------------

enum class Obstacle { NoRunBit, AddressSpaceLimit, FewDescriptors };

// Memory the apply may take from the heap under the address-space limit.
constexpr size_t kHeapReserveBytes = 64 * 1024 * 1024;

long addressSpaceBytes()
{
    long pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld", &pages) != 1) {
            pages = 0;
        }
        fclose(statm);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

// Grows the heap by a reserve that stays there once freed, then limits the
// address space to what the process holds now: the apply's allocations come
// from the reserve, while no new mapping (the stack posix_spawn maps for its
// child) fits. False when the limit is not enforced here.
bool limitAddressSpaceToTheHeap()
{
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * kHeapReserveBytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kHeapReserveBytes));
    free(malloc(kHeapReserveBytes));
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(addressSpaceBytes());
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        return false;
    }
    void* probe =
        mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe != MAP_FAILED) {
        munmap(probe, 1 << 20);
        return false;
    }
    return true;
}

struct Unstartable {
    const char* name;
    Obstacle obstacle;
    int freeDescriptors;  // FewDescriptors
    // Whether the tool surely cannot run. With five or seven free
    // descriptors whether it can still start and write its line depends on
    // what the test process holds open (under ctest it can with seven).
    bool neverRuns;
};

const Unstartable kUnstartables[] = {
    {"NoRunBit", Obstacle::NoRunBit, 0, true},
    {"AddressSpaceLimit", Obstacle::AddressSpaceLimit, 0, true},
    {"ThreeFreeDescriptors", Obstacle::FewDescriptors, 3, true},
    {"FiveFreeDescriptors", Obstacle::FewDescriptors, 5, false},
    {"SevenFreeDescriptors", Obstacle::FewDescriptors, 7, false},
};

// Runs in the child: the obstacle, the apply, and what it logged.
std::string applyFacing(const Unstartable& unstartable, const Json::Value& list,
                        const Json::Value& changed)
{
    Json::Value report(Json::objectValue);
    testsupport::clearSyslog();
    if (unstartable.obstacle == Obstacle::AddressSpaceLimit && !limitAddressSpaceToTheHeap()) {
        report["skip"] = "the address-space limit is not enforced here";
        return reliability::reportText(report);
    }
    if (unstartable.obstacle == Obstacle::FewDescriptors &&
        !reliability::leaveFreeDescriptors(unstartable.freeDescriptors)) {
        report["skip"] = "the descriptor limit cannot be lowered";
        return reliability::reportText(report);
    }
    IndexFolderAction action;
    const int result = action.onApply(list, changed);
    report["result"] = result;
    report["log"] = Json::Value(Json::arrayValue);
    for (const auto& line : testsupport::syslogLines()) {
        report["log"].append(line.text);
    }
    return reliability::reportText(report);
}

int linesStartingWith(const Json::Value& log, const std::string& prefix)
{
    int count = 0;
    for (const auto& line : log) {
        count += line.asString().rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

enum class Next { Apply, Recovery };

struct UnstartableCase {
    Unstartable unstartable;
    Next next;
};

void PrintTo(const UnstartableCase& tried, std::ostream* out)
{
    *out << tried.unstartable.name << (tried.next == Next::Apply ? "_ThenApply" : "_ThenRecovery");
}

std::vector<UnstartableCase> unstartableCases()
{
    std::vector<UnstartableCase> cases;
    for (const Unstartable& unstartable : kUnstartables) {
        cases.push_back({unstartable, Next::Apply});
        cases.push_back({unstartable, Next::Recovery});
    }
    return cases;
}

class UnstartableIndexerTest : public OwedWorkTest,
                               public ::testing::WithParamInterface<UnstartableCase> {
protected:
    // Each of the apply's pairs is either told (its "-A" line written, the
    // pair off the queue) or owed (queued); 481 is logged exactly when any
    // is owed.
    static void expectEveryPairToldOrOwed(const Json::Value& log)
    {
        const std::vector<QueuedPair> owed = queuedPairs();
        const auto runs = testsupport::indexerRuns();
        for (const auto& expected :
             {std::pair<std::string, std::string>{"deleted", "/docs/a"}, {"added", "/pub/x"}}) {
            // Named copies: a lambda may not capture a structured binding.
            const std::string& section = expected.first;
            const std::string& path = expected.second;
            const bool told = std::count(runs.begin(), runs.end(), addRun(path)) == 1;
            const bool queued =
                std::count_if(owed.begin(), owed.end(), [&](const QueuedPair& pair) {
                    return pair.section == section && pair.path == path;
                }) == 1;
            EXPECT_NE(told, queued) << path << (told ? " told and still owed" : " lost");
        }
        EXPECT_EQ(linesStartingWith(log, "indexutils:481 "), owed.empty() ? 0 : 1)
            << log.toStyledString();
    }

    void SetUp() override
    {
        OwedWorkTest::SetUp();
        writeStoredFile(stored_);
    }

    // Deletes /docs/a and adds /pub/x: two pairs owed.
    const Json::Value stored_ = entriesOf({"/docs/a"}, "v1");
    const Json::Value newList_ = entriesOf({"/pub/x"}, "v1");
    const Json::Value changed_ = entriesOf({"/pub/x"}, "v1");
};

TEST_P(UnstartableIndexerTest, RunsStayOwedUntilTheToolStarts)
{
    const UnstartableCase& tried = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (tried.unstartable.obstacle == Obstacle::AddressSpaceLimit) {
        GTEST_SKIP() << "the sanitizer's shadow memory leaves no room for an address-space limit";
    }
#endif
    const std::string tool = testsupport::indexerToolPath();
    if (tried.unstartable.obstacle == Obstacle::NoRunBit) {
        ASSERT_EQ(chmod(tool.c_str(), 0644), 0);
    }
    const auto outcome =
        testsupport::runInChild([&] { return applyFacing(tried.unstartable, newList_, changed_); });
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    ASSERT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    const Json::Value report = testsupport::parseJson(outcome.report);
    if (report.isMember("skip")) {
        GTEST_SKIP() << report["skip"].asString();
    }

    EXPECT_EQ(report["result"], 0) << outcome.report;
    EXPECT_EQ(readStoredFile().list, newList_);
    // The bit step needs no indexer: it is done all the same.
    expectBitsFollowTheStoredList();
    // A run that was not carried out is a try on the schedule, however it
    // failed: the folder is tried again when that is due, and given up only
    // after days.
    const std::vector<QueuedPair> bothOwed = {{"deleted", "/docs/a", 1}, {"added", "/pub/x", 1}};
    if (tried.unstartable.neverRuns) {
        EXPECT_EQ(linesStartingWith(report["log"], "indexutils:481 "), 1) << outcome.report;
        EXPECT_EQ(queuedPairs(), bothOwed) << "each pair was tried once";
        if (tried.unstartable.obstacle != Obstacle::FewDescriptors) {
            EXPECT_EQ(testsupport::indexerRuns(), std::vector<std::string>()) << "a run started";
        }
    } else {
        // Each pair was told (its "-A" line written) or is owed, never lost.
        expectEveryPairToldOrOwed(report["log"]);
        std::cout << queuedPairs().size() << " of 2 pairs owed with "
                  << tried.unstartable.freeDescriptors << " free descriptors\n";
    }
    const std::vector<QueuedPair> owed = queuedPairs();
    std::vector<std::string> owedRuns;
    for (const QueuedPair& pair : owed) {
        owedRuns.push_back(forgetRun(pair.path));
        owedRuns.push_back(addRun(pair.path));
    }

    testclock::advance(60);  // the next try is due
    const size_t runsBefore = testsupport::indexerRuns().size();
    testsupport::clearSyslog();
    if (tried.next == Next::Apply) {
        IndexFolderAction action;
        EXPECT_EQ(action.onApply(newList_, Json::Value(Json::arrayValue)), 0);
    } else {
        EXPECT_EQ(RecoverIndexFolderApply(), 0);
    }
    const auto runs = testsupport::indexerRuns();
    const std::vector<std::string> told(runs.begin() + static_cast<long>(runsBefore), runs.end());
    EXPECT_EQ(told, owedRuns);
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
    EXPECT_EQ(loggedLines("indexutils:481 "), std::vector<std::string>());
    expectBitsFollowTheStoredList();
}

INSTANTIATE_TEST_SUITE_P(Obstacles, UnstartableIndexerTest, ::testing::ValuesIn(unstartableCases()),
                         [](const auto& info) {
                             return std::string(info.param.unstartable.name) +
                                    (info.param.next == Next::Apply ? "_ThenApply"
                                                                    : "_ThenRecovery");
                         });

// ---- A folder the indexer always fails on ------------------------------

class FailingFolderTest : public OwedWorkTest {
protected:
    void SetUp() override
    {
        OwedWorkTest::SetUp();
        // The tool fails "-A" of /docs/bad, and only that run.
        installIndexerActingAtEveryRun("", failAddRunOf("/docs/bad"));
    }

    static int applyAdding(const std::vector<std::string>& folders, const std::string& added)
    {
        IndexFolderAction action;
        return action.onApply(entriesOf(folders, "v1"), entriesOf({added}, "v1"));
    }
};

// A folder the indexer always fails on is tried again only when its next
// try is due, however many applies come meanwhile, and given up once it has
// failed for three days and at least three times; every other folder is
// told whole, once.
TEST_F(FailingFolderTest, IsTriedOnTheScheduleAndGivenUpAtItsAge)
{
    ASSERT_EQ(applyAdding({"/docs/bad"}, "/docs/bad"), 0);
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/docs/bad", 1}}));
    EXPECT_EQ(loggedLines("indexutils:481 ").size(), 1u);
    ASSERT_EQ(applyAdding({"/docs/a", "/docs/bad"}, "/docs/a"), 0);
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/docs/bad", 1}}))
        << "its next try was not due";

    testclock::advance(60);
    EXPECT_EQ(RecoverIndexFolderApply(), 1);
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/docs/bad", 2}}));

    testclock::advance(3 * 24 * 3600);
    testsupport::clearSyslog();
    ASSERT_EQ(applyAdding({"/docs/a", "/docs/b", "/docs/bad"}, "/docs/b"), 0);
    EXPECT_EQ(loggedLines("indexutils:487 "),
              (std::vector<std::string>{"indexutils:487 the indexer failed on /docs/bad at 3 "
                                        "attempts; its runs are no longer owed"}));
    EXPECT_EQ(loggedLines("indexutils:481 "), std::vector<std::string>());
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
    expectBitsFollowTheStoredList();
    const auto runs = testsupport::indexerRuns();
    for (const char* folder : {"/docs/a", "/docs/b"}) {
        EXPECT_EQ(std::count(runs.begin(), runs.end(), addRun(folder)), 1) << folder;
        EXPECT_TRUE(hasWholePair(runs, folder)) << folder;
    }
    EXPECT_EQ(std::count(runs.begin(), runs.end(), addRun("/docs/bad")), 3);
}

}  // namespace
