// SPDX-License-Identifier: MIT
// Applies one after the other, none failing because another is long, over
// the host stand-in with real processes:
//   - two applies at once whose indexer runs (6 s each) take together longer
//     than the bounded wait: both return 0, every run of both is told in
//     order, and the bits follow the last stored list;
//   - an indexer run that hangs keeps no other apply waiting: it stores and
//     hands its steps over at once, and a run that has lasted longer than
//     the bounded wait is told (481);
//   - saves beside a worker of many quick runs all get their lock.
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "config/file_lock.h"
#include "owed_work_fixture.h"
#include "process_group.h"
#include "support/settable_clock.h"

using namespace VELKIndexUtils;
using namespace applyproof;

#ifndef VELK_TEST_EMULATOR
#define VELK_TEST_EMULATOR ""
#endif

namespace {

// How long a waiter waits is no matter of the device's architecture: under
// emulation, where each run would take 12 s, the host's proof stands.
constexpr bool kUnderEmulation = sizeof(VELK_TEST_EMULATOR) > 1;

// Each run of the long applies; below the bounded wait, while two of them
// in a row are above it (6 s against a test build's 10 s wait, 12 s against
// the 20 s under emulation).
constexpr int kLongRunSeconds = kLockWaitSeconds * 3 / 5;
static_assert(kLongRunSeconds < kLockWaitSeconds && 2 * kLongRunSeconds > kLockWaitSeconds,
              "one run must fit in the bounded wait and two must not");
// Far beyond any apply here; one that takes longer is stuck.
constexpr double kStuckSeconds = 300;

struct Apply {
    Json::Value list;
    Json::Value changed;
};

std::function<int()> applying(const Apply& apply)
{
    return [apply] {
        IndexFolderAction action;
        return action.onApply(apply.list, apply.changed);
    };
}

// Waits until the indexer has logged a run; false when `applier` ended first.
bool waitForFirstRun(GroupChild& applier)
{
    const double deadline = secondsNow() + kStuckSeconds;
    while (testsupport::indexerRuns().empty()) {
        if (applier.ended() || secondsNow() > deadline) {
            return false;
        }
        sleepSeconds(0.005);
    }
    return true;
}

class OwedWorkConcurrencyTest : public OwedWorkTest {
protected:
    void SetUp() override
    {
        OwedWorkTest::SetUp();
        writeStoredFile(stored_);
    }

    const Json::Value stored_ = entriesOf({"/docs/a"}, "v1");
    // Adds /pub/x; the second adds /media/m to what the first stored.
    const Apply first_{entriesOf({"/docs/a", "/pub/x"}, "v1"), entriesOf({"/pub/x"}, "v1")};
    const Apply second_{entriesOf({"/docs/a", "/pub/x", "/media/m"}, "v1"),
                        entriesOf({"/media/m"}, "v1")};
};

TEST_F(OwedWorkConcurrencyTest, TwoAppliesWhoseRunsOutlastTheWaitBothSucceed)
{
    if (kUnderEmulation) {
        GTEST_SKIP() << "proven on the host; the wait does not depend on the architecture";
    }
    installIndexerActingAtEveryRun("", "sleep " + std::to_string(kLongRunSeconds));
    GroupChild first(applying(first_));
    // The second starts while the first holds the apply lock in its runs.
    ASSERT_TRUE(waitForFirstRun(first)) << "the first apply's runs never came";
    GroupChild second(applying(second_));

    const int firstStatus = first.finish(kStuckSeconds);
    const int secondStatus = second.finish(kStuckSeconds);

    EXPECT_TRUE(testsupport::exitedWith(firstStatus, 0))
        << "first apply: " << testsupport::describeStatus(firstStatus);
    EXPECT_TRUE(testsupport::exitedWith(secondStatus, 0))
        << "second apply: " << testsupport::describeStatus(secondStatus);
    // Each classified against the list the one before it stored.
    std::vector<std::string> expected =
        runsOfPairs(classify(stored_, first_.list, first_.changed).all());
    const std::vector<std::string> secondRuns =
        runsOfPairs(classify(first_.list, second_.list, second_.changed).all());
    expected.insert(expected.end(), secondRuns.begin(), secondRuns.end());
    EXPECT_EQ(testsupport::indexerRuns(), expected);
    EXPECT_EQ(readStoredFile().list, second_.list);
    expectBitsFollowTheStoredList();
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
}

// A run that never ends keeps no caller waiting: a second apply stores its
// list and hands its steps to the hung worker at once. Only once that run
// has lasted longer than the bounded wait is it told (481, work owed): long
// is not hung, but a hung run is never hidden.
TEST_F(OwedWorkConcurrencyTest, AHungRunKeepsNoOtherApplyWaitingAndIsToldOnceItIsLong)
{
    if (kUnderEmulation) {
        GTEST_SKIP() << "proven on the host; the hand-over does not depend on the architecture";
    }
    installTriggeredIndexer(1, "", "sleep 100000");
    GroupChild hung(applying(first_));
    ASSERT_TRUE(waitForFirstRun(hung)) << "the hung apply's run never came";
    const auto sharesAtStart = testsupport::readShareDB();
    testsupport::clearSyslog();

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(second_.list, second_.changed), 0);

    EXPECT_EQ(readStoredFile().list, second_.list);
    EXPECT_THAT(testsupport::readFile(owedQueuePath()), ::testing::HasSubstr("\"/media/m\""));
    EXPECT_EQ(testsupport::syslogLines().size(), 0u) << "a run just started is not a hung one";
    EXPECT_EQ(testsupport::indexerRuns(), (std::vector<std::string>{forgetRun("/pub/x")}));
    EXPECT_EQ(testsupport::readShareDB(), sharesAtStart) << "the worker's bit step has not run";

    testclock::advance(kLockWaitSeconds + 1);
    IndexFolderAction third;
    EXPECT_EQ(third.onApply(second_.list, Json::Value(Json::arrayValue)), 0);
    std::vector<std::string> messages;
    for (const auto& line : testsupport::syslogLines()) {
        messages.push_back(line.text);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "indexutils:481 IndexFolderAction stopped after the store; the work "
                            "it owes is kept in " +
                            owedQueuePath()}));
    EXPECT_FALSE(hung.ended()) << "the hung run ended by itself";
    hung.killGroup();
    hung.finish(kStuckSeconds);

    // Once the hung worker and its run are gone, a recovery finishes.
    testclock::reset();
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_EQ(readStoredFile().list, second_.list);
    expectBitsFollowTheStoredList();
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()))
        << testsupport::readFile(owedQueuePath());
}

// A worker takes the configuration lock for each record of its runs, but a
// save beside it is never starved: during the 1,000 quick runs of a worker
// (500 deleted folders, whose runs are owed though their folders are gone),
// every save gets its lock within the bounded wait and stores its list.
TEST_F(OwedWorkConcurrencyTest, SavesBesideAWorkerOfManyQuickRunsAllStore)
{
    std::vector<std::string> folders;
    for (int i = 0; i < 500; ++i) {
        folders.push_back("/docs/gone" + std::to_string(i));
    }
    writeStoredFile(entriesOf(folders, "v1"));
    GroupChild worker(applying({Json::Value(Json::arrayValue), Json::Value(Json::arrayValue)}));
    ASSERT_TRUE(waitForFirstRun(worker)) << "the worker's runs never came";

    int saves = 0;
    while (!worker.ended() && saves < 200) {
        EXPECT_EQ(IndexFolderConfSave(entriesOf({"/docs/a"}, "v" + std::to_string(saves))), 0)
            << "save " << saves << " after " << testsupport::indexerRuns().size() << " runs";
        ++saves;
    }
    const int status = worker.finish(kStuckSeconds);
    EXPECT_TRUE(testsupport::exitedWith(status, 0)) << testsupport::describeStatus(status);
    EXPECT_GT(saves, 0);
    EXPECT_EQ(testsupport::indexerRuns().size(), 1000u);
}

}  // namespace
