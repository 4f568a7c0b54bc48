// SPDX-License-Identifier: MIT
// A dry run looks at each folder once: the new list, the changed entries,
// the deleted folders and the foresight of their runs share one table of
// folder states. Over the host stand-in, with every stat and lstat recorded
// (system_call_faults.h), the dry run as the command makes it: the plan,
// then the foresight of the owed steps.
#include <algorithm>
#include <bitset>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply/apply_plan.h"
#include "apply/owed_steps.h"
#include "integration/folder_proof_device.h"
#include "system_call_faults.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::rooted;

namespace {

class DryRunFolderChecksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folderproof::layOutDevice({{"docs", rooted("/vol1/docs"), 0x20}},
                                  {"/vol1/docs/kept", "/vol1/docs/gone", "/vol1/docs/added"});
    }
    void TearDown() override { syscallfaults::restore(); }

    // How often each of the folders was given to stat or lstat.
    static std::map<std::string, int> looksAt(const std::vector<std::string>& folders)
    {
        const std::vector<std::string> stated = syscallfaults::statedPaths();
        std::map<std::string, int> looks;
        for (const std::string& folder : folders) {
            looks[folder] = static_cast<int>(
                std::count(stated.begin(), stated.end(), rooted("/vol1/docs/" + folder)));
        }
        return looks;
    }
};

TEST_F(DryRunFolderChecksTest, EachFolderIsLookedAtOnce)
{
    // Stored: kept (there), gone (there, deleted), lost (missing, deleted).
    // New: kept, added (there, also changed), never (missing, not stored),
    // and kept again. Changed: kept (updated), added, never.
    folderproof::storeList(
        listOf(folderEntry("/docs/kept"), folderEntry("/docs/gone"), folderEntry("/docs/lost")));
    Json::Value newList = listOf(folderEntry("/docs/kept"), folderEntry("/docs/added"),
                                 folderEntry("/docs/never"), folderEntry("/docs/kept"));
    Json::Value changed =
        listOf(folderEntry("/docs/kept"), folderEntry("/docs/added"), folderEntry("/docs/never"));

    syscallfaults::recordStats();
    IndexFolderAction action;
    ApplyPlan plan = planApply(action, std::move(newList), std::move(changed));
    const OwedForesight foresight = foreseeOwedSteps(action, plan);
    const std::map<std::string, int> looks = looksAt({"kept", "gone", "lost", "added", "never"});
    syscallfaults::restore();

    ASSERT_EQ(plan.refusal, PlanRefusal::None);
    const std::map<std::string, int> once = {
        {"kept", 1}, {"gone", 1}, {"lost", 1}, {"added", 1}, {"never", 1}};
    EXPECT_EQ(looks, once);
    // What the dry run foresees is what it did before it shared the table:
    // the deleted folders forgotten and re-added (the missing one too), the
    // bits, the added and the updated folder.
    std::vector<std::string> steps;
    for (const AccountedStep& step : foresight.account.carriedOut) {
        steps.push_back(std::to_string(static_cast<int>(step.kind)) + " " +
                        std::string(foresight.account.pathOf(step, action)) + " " +
                        std::to_string(std::bitset<8>(step.runs).count()));
    }
    const std::vector<std::string> expected = {"0 /docs/gone 2", "0 /docs/lost 2", "1  0",
                                               "2 /docs/added 2", "3 /docs/kept 2"};
    EXPECT_EQ(steps, expected);
}

// Without changed entries only the checks that are asked again are kept: a
// stored folder that the new list names but that is missing is set aside,
// and its deleted step takes that answer.
TEST_F(DryRunFolderChecksTest, ASetAsideStoredFolderIsLookedAtOnceWithoutChangedEntries)
{
    folderproof::storeList(listOf(folderEntry("/docs/kept"), folderEntry("/docs/lost")));
    Json::Value newList =
        listOf(folderEntry("/docs/kept"), folderEntry("/docs/lost"), folderEntry("/docs/never"));

    syscallfaults::recordStats();
    IndexFolderAction action;
    ApplyPlan plan = planApply(action, std::move(newList), Json::Value(Json::arrayValue));
    const OwedForesight foresight = foreseeOwedSteps(action, plan);
    const std::map<std::string, int> looks = looksAt({"kept", "lost", "never"});
    syscallfaults::restore();

    ASSERT_EQ(plan.refusal, PlanRefusal::None);
    const std::map<std::string, int> once = {{"kept", 1}, {"lost", 1}, {"never", 1}};
    EXPECT_EQ(looks, once);
    ASSERT_EQ(foresight.account.carriedOut.size(), 2u);  // the deleted folder, the bits
    EXPECT_EQ(foresight.account.pathOf(foresight.account.carriedOut[0], action), "/docs/lost");
    EXPECT_EQ(foresight.account.carriedOut[0].runs, kBothRuns);
}

}  // namespace
