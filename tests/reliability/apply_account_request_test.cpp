// SPDX-License-Identifier: MIT
// The account of an apply's steps is built only for a caller that asks for
// it: onApply returns a number, and at 100,000 folders an account of every
// step would cost tens of megabytes. Even when asked for, it tells each
// step by its id and the place of its entry in the plan, and each run by
// its option: no share path and no disk path is copied. Over the recording
// fake, the allocations of the same apply are counted with the allocation
// failure injector of this executable (armed, never failing): told and
// untold, and the told apply must allocate fewer extra blocks than it has
// folders.
#include <climits>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "allocation_failure_injector.h"
#include "apply/apply_plan.h"
#include "fake/recording_platform.h"
#include "support/fake_platform_test.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::rooted;

namespace {

constexpr int kFolders = 40;

// Longer than any short-string buffer: each copy of it is an allocation.
std::string folderName(int i)
{
    return std::string(120, 'f') + std::to_string(i);
}

class ApplyAccountRequestTest : public testsupport::FakePlatformTest {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        // The bit set already: no apply here stores a share record.
        fakeplatform::addShare("docs", rooted("/vol1/docs"), 0x20);
        for (int i = 0; i < kFolders; ++i) {
            testsupport::makeDirs(rooted("/vol1/docs/" + folderName(i)));
            Json::Value entry(Json::objectValue);
            entry["path"] = "/docs/" + folderName(i);
            entry["name"] = folderName(i);
            list_.append(entry);
        }
    }

    // Applies the list over no stored list, every folder added (new and
    // changed), and counts the allocations of the apply alone.
    long countedApply(ApplyTelling telling, IndexFolderAction& action, ApplyOutcome& outcome)
    {
        std::remove(testsupport::confPath().c_str());
        Json::Value newList = list_;
        Json::Value changed = list_;  // the caller names each added folder
        allocfail::arm(allocfail::Target::Allocations, LONG_MAX, allocfail::Mode::OnlyThatOne);
        outcome = applyIndexFolders(action, std::move(newList), std::move(changed), nullptr,
                                    nullptr, telling);
        const allocfail::Tally tally = allocfail::disarm();
        fakeplatform::finishDetachedRuns();
        EXPECT_EQ(tally.failed, 0);
        return tally.counted;
    }

    Json::Value list_{Json::arrayValue};
};

TEST_F(ApplyAccountRequestTest, OnlyACallerThatAsksGetsTheAccountAndItCopiesNoPath)
{
    IndexFolderAction warmUpAction;
    ApplyOutcome warmUp;
    countedApply(ApplyTelling::Everything, warmUpAction, warmUp);  // the first use of anything

    IndexFolderAction untoldAction;
    ApplyOutcome untold;
    const long untoldAllocations = countedApply(ApplyTelling::ResultOnly, untoldAction, untold);
    IndexFolderAction action;
    ApplyOutcome told;
    const long toldAllocations = countedApply(ApplyTelling::Everything, action, told);

    // The same apply either way.
    EXPECT_EQ(untold.result, 0);
    EXPECT_EQ(told.result, 0);
    EXPECT_FALSE(untold.workOwed);
    EXPECT_FALSE(told.workOwed);
    EXPECT_TRUE(untold.steps.carriedOut.empty());
    EXPECT_TRUE(untold.steps.leftOwed.empty());

    // The told account: the bits, then each added folder in list order, as
    // its entry in the plan's added list, with both runs on its disk path.
    const StepAccount& steps = told.steps;
    ASSERT_EQ(steps.carriedOut.size(), static_cast<size_t>(kFolders) + 1);
    EXPECT_EQ(steps.carriedOut[0].kind, StepKind::Bits);
    EXPECT_TRUE(steps.leftOwed.empty());
    EXPECT_TRUE(steps.pathsOutsidePlan.empty());  // nothing was owed by an earlier apply
    for (int i = 0; i < kFolders; ++i) {
        const AccountedStep& step = steps.carriedOut[static_cast<size_t>(i) + 1];
        const std::string path = "/docs/" + folderName(i);
        EXPECT_EQ(step.kind, StepKind::Added) << path;
        EXPECT_EQ(step.result, StepResult::Done) << path;
        EXPECT_FALSE(step.owedEarlier) << path;
        EXPECT_TRUE(step.inPlan) << path;
        EXPECT_EQ(steps.pathOf(step, action), path);
        std::vector<std::string> runs;
        steps.visitRuns(step, steps.pathOf(step, action), [&runs](const IndexerRun& run) {
            runs.push_back(std::string(run.option) + " " + run.diskPath);
        });
        const std::vector<std::string> both = {"-D " + rooted("/vol1/docs/" + folderName(i)),
                                               "-A " + rooted("/vol1/docs/" + folderName(i))};
        EXPECT_EQ(runs, both);
    }
    // Each folder's path is longer than any short-string buffer, so a copy
    // of one, or a disk path kept for a run, is an allocation: an account
    // that kept any for every folder would cost at least kFolders more. A
    // few blocks, for the account's growing lists, are all it may add.
    EXPECT_LT(toldAllocations - untoldAllocations, static_cast<long>(kFolders))
        << "untold " << untoldAllocations << ", told " << toldAllocations;
}

// Each own step names its own entry of the plan's lists, also where entries
// before it owe no runs (a deleted folder of a share that no longer
// exists); a step owed by an earlier apply, in no list of this plan, keeps
// its path.
TEST_F(ApplyAccountRequestTest, EachStepNamesItsOwnEntryOrKeepsItsPathWhenOwedEarlier)
{
    for (const char* folder : {"/vol1/docs/d1", "/vol1/docs/f0", "/vol1/docs/f1"}) {
        testsupport::makeDirs(rooted(folder));
    }
    const auto entry = [](const char* path) {
        Json::Value value(Json::objectValue);
        value["path"] = path;
        return value;
    };
    const auto listOf = [](std::initializer_list<Json::Value> entries) {
        Json::Value list(Json::arrayValue);
        for (const Json::Value& value : entries) {
            list.append(value);
        }
        return list;
    };
    // An earlier apply leaves the runs of /docs/f0 owed.
    fakeplatform::failIndexerRun("-A", rooted("/vol1/docs/f0"), 0x1007F);
    IndexFolderAction earlier;
    ASSERT_EQ(earlier.onApply(listOf({entry("/docs/f0")}), listOf({entry("/docs/f0")})), 0);
    fakeplatform::finishDetachedRuns();
    // The stored list as another writer left it: /nosuch's share is gone.
    testsupport::writeFile(
        testsupport::confPath(),
        listOf({entry("/nosuch/x"), entry("/docs/d1"), entry("/docs/f0")}).toStyledString());

    IndexFolderAction action;
    const ApplyOutcome told =
        applyIndexFolders(action, listOf({entry("/docs/f0"), entry("/docs/f1")}),
                          listOf({entry("/docs/f1")}), nullptr, nullptr, ApplyTelling::Everything);
    fakeplatform::finishDetachedRuns();
    ASSERT_EQ(told.result, 0);
    ASSERT_EQ(action.deletedFolders.size(), 2u);  // /nosuch/x owes no runs, /docs/d1 does
    ASSERT_EQ(action.addedFolders.size(), 1u);

    const StepAccount& steps = told.steps;
    std::vector<std::string> own;
    int earlierSteps = 0;
    for (const std::vector<AccountedStep>* list : {&steps.carriedOut, &steps.leftOwed}) {
        for (const AccountedStep& step : *list) {
            const std::string path(steps.pathOf(step, action));
            if (step.owedEarlier) {
                // Its path is kept: the plan's lists do not hold it.
                EXPECT_EQ(path, "/docs/f0");
                EXPECT_FALSE(step.inPlan);
                ++earlierSteps;
            } else if (step.kind != StepKind::Bits) {
                EXPECT_TRUE(step.inPlan) << path;
                own.push_back(path + " " + std::to_string(step.place));
            }
        }
    }
    EXPECT_GE(earlierSteps, 1);
    EXPECT_EQ(own, (std::vector<std::string>{"/docs/d1 1", "/docs/f1 0"}));
}

}  // namespace
