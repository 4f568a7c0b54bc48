// SPDX-License-Identifier: MIT
// The account of an apply's steps (each step, each run with its disk path)
// is built only for a caller that asks for it: onApply returns a number, and
// at 100,000 folders the account alone would cost tens of megabytes. Over
// the recording fake, the allocations of the same apply are counted with
// the allocation failure injector of this executable (armed, never
// failing): told and untold, and the untold apply must allocate less by at
// least the account's strings.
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
    // changed), and counts
    // the allocations of the apply alone.
    long countedApply(ApplyTelling telling, ApplyOutcome& outcome)
    {
        std::remove(testsupport::confPath().c_str());
        Json::Value newList = list_;
        Json::Value changed = list_;  // the caller names each added folder
        IndexFolderAction action;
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

TEST_F(ApplyAccountRequestTest, OnlyACallerThatAsksGetsTheAccountAndOnlyThenIsItBuilt)
{
    ApplyOutcome warmUp;
    countedApply(ApplyTelling::Everything, warmUp);  // the first use of anything

    ApplyOutcome untold;
    const long untoldAllocations = countedApply(ApplyTelling::ResultOnly, untold);
    ApplyOutcome told;
    const long toldAllocations = countedApply(ApplyTelling::Everything, told);

    // The same apply either way.
    EXPECT_EQ(untold.result, 0);
    EXPECT_EQ(told.result, 0);
    EXPECT_FALSE(untold.workOwed);
    EXPECT_FALSE(told.workOwed);
    EXPECT_TRUE(untold.steps.carriedOut.empty());
    EXPECT_TRUE(untold.steps.leftOwed.empty());
    ASSERT_EQ(told.steps.carriedOut.size(), static_cast<size_t>(kFolders) + 1);  // and the bits
    for (const AccountedStep& step : told.steps.carriedOut) {
        if (step.kind == StepKind::Added) {
            EXPECT_EQ(step.runs.size(), 2u) << step.path;
        }
    }
    // The told account holds a share path and two disk paths per folder;
    // an untold apply that built it anyway would allocate as many.
    EXPECT_GE(toldAllocations - untoldAllocations, 3L * kFolders)
        << "untold " << untoldAllocations << ", told " << toldAllocations;
}

}  // namespace
