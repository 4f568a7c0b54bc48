// SPDX-License-Identifier: MIT
// The runs of an apply follow what its plan found about each folder: a
// folder the plan checked is not checked again when its runs are decided,
// and only a deleted folder that the new list did not name, which the plan
// never looked at, is checked then. (The check right before each run is
// another matter: the owed-work tests prove it.)
#include <unistd.h>

#include <cstdlib>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply/apply_plan.h"
#include "apply/owed_steps.h"
#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::rooted;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

const Json::Value kNone(Json::arrayValue);

void makeLinkOut(const std::string& folder)
{
    testsupport::makeDirs(rooted("/outside"));
    testsupport::removeTree(folder);
    ASSERT_EQ(symlink(rooted("/outside").c_str(), folder.c_str()), 0);
}

void makeFolder(const std::string& folder)
{
    testsupport::removeTree(folder);
    testsupport::makeDirs(folder);
}

std::string docs(const std::string& folder)
{
    return rooted("/vol1/docs/") + folder;
}

struct FindingCase {
    const char* name;
    Json::Value stored;
    Json::Value newList;
    Json::Value changed;
    std::function<void()> before;  // the folders as the plan finds them
    std::function<void()> after;   // changed after the plan, before its runs are decided
    std::vector<std::string> runs;
};

std::vector<FindingCase> findingCases()
{
    return {
        // Set aside as outside the shares and deleted: no runs, although the
        // folder is inside again by the time they are decided.
        {"DeletedFolderFoundOutside",
         listOf(folderEntry("/docs/a")),
         listOf(folderEntry("/docs/a")),
         kNone,
         [] { makeLinkOut(docs("a")); },
         [] { makeFolder(docs("a")); },
         {}},
        // Never named by the new list: checked when its runs are decided.
        {"DeletedFolderNotNamedIsCheckedThen",
         listOf(folderEntry("/docs/a")),
         kNone,
         kNone,
         [] { makeFolder(docs("a")); },
         [] { makeLinkOut(docs("a")); },
         {}},
        {"DeletedFolderNotNamedAndStillInside",
         listOf(folderEntry("/docs/a")),
         kNone,
         kNone,
         [] { makeFolder(docs("a")); },
         [] {},
         {"-D " + docs("a"), "-A " + docs("a")}},
        // Checked present by the plan: its runs stand; the check right
        // before each run keeps a swapped folder from the indexer.
        {"AddedFolderFoundPresent",
         kNone,
         listOf(folderEntry("/docs/a")),
         listOf(folderEntry("/docs/a")),
         [] { makeFolder(docs("a")); },
         [] { makeLinkOut(docs("a")); },
         {"-D " + docs("a"), "-A " + docs("a")}},
        {"UpdatedFolderFoundPresent",
         listOf(folderEntry("/docs/a")),
         listOf(folderEntry("/docs/a", true)),
         listOf(folderEntry("/docs/a", true)),
         [] { makeFolder(docs("a")); },
         [] { makeLinkOut(docs("a")); },
         {"-D " + docs("a"), "-A " + docs("a")}},
    };
}

class ApplyPlanFindingsTest : public testsupport::FakePlatformTest {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        testsupport::makeDirs(rooted("/vol1/docs"));
        fakeplatform::addShare("docs", rooted("/vol1/docs"));
    }
};

TEST_F(ApplyPlanFindingsTest, RunsFollowWhatThePlanFound)
{
    for (const FindingCase& c : findingCases()) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(testsupport::confPath(), c.stored.toStyledString());
        c.before();
        IndexFolderAction action;
        ApplyPlan plan = planApply(action, Json::Value(c.newList), Json::Value(c.changed));
        ASSERT_EQ(plan.refusal, PlanRefusal::None);
        c.after();

        std::vector<std::string> runs;
        const StepAccount account = foreseeOwedSteps(action, plan).account;
        for (const AccountedStep& step : account.carriedOut) {
            account.visitRuns(step, account.pathOf(step, action), [&runs](const IndexerRun& run) {
                runs.push_back(std::string(run.option) + " " + run.diskPath);
            });
        }
        EXPECT_THAT(runs, ElementsAreArray(c.runs));
        testsupport::removeTree(docs("a"));
    }
}

}  // namespace

// Entries set aside because their folder leads out of the shares.
class LeadingOutTest : public ApplyPlanFindingsTest {
protected:
    void SetUp() override
    {
        ApplyPlanFindingsTest::SetUp();
        makeLinkOut(docs("a"));
        makeFolder(docs("b"));
    }

    static std::string realOutside()
    {
        char* real = realpath(rooted("/outside").c_str(), nullptr);
        const std::string path = real != nullptr ? real : "<none>";
        free(real);
        return path;
    }

    static std::string leadsOutLine(const std::string& path, const std::string& leadsTo)
    {
        return "indexutils:490 " + path + " is set aside: its folder leads out of the shares, to " +
               leadsTo;
    }

    static std::vector<std::string> leadsOutLines()
    {
        std::vector<std::string> lines;
        for (const std::string& text : testsupport::syslogTexts()) {
            if (text.rfind("indexutils:490 ", 0) == 0) {
                lines.push_back(text);
            }
        }
        return lines;
    }
};

TEST_F(LeadingOutTest, ThePlanNotesEachPathOnceWithWhereItLeadsAndLogsNothing)
{
    const Json::Value a = folderEntry("/docs/a");
    testsupport::writeFile(testsupport::confPath(), listOf(a).toStyledString());
    IndexFolderAction action;
    // "/docs/a" twice in the new list and once among the changed entries; a
    // missing folder behind the link leads out too.
    ApplyPlan plan = planApply(
        action, listOf(a, folderEntry("/docs/b"), a, folderEntry("/docs/a/gone")), listOf(a));
    ASSERT_EQ(plan.refusal, PlanRefusal::None);

    std::vector<std::string> noted;
    for (const LeadingOut& out : plan.leadingOut) {
        noted.push_back(out.path + " -> " + out.leadsTo);
    }
    EXPECT_THAT(noted, ElementsAre("/docs/a -> " + realOutside(),
                                   "/docs/a/gone -> " + realOutside() + "/gone"));
    EXPECT_EQ(plan.setAside.size(), 4u);
    // A dry run plans without a word to the system log.
    EXPECT_THAT(testsupport::syslogTexts(), ElementsAre());
}

TEST_F(LeadingOutTest, AnApplyNamesEachEntryItDropsOnceAndRunsNothingForIt)
{
    const Json::Value a = folderEntry("/docs/a");
    const Json::Value b = folderEntry("/docs/b");
    testsupport::writeFile(testsupport::confPath(), listOf(a, b).toStyledString());
    IndexFolderAction action;
    // The stored entry given again, twice, and among the changed entries; a
    // new one missing behind the link.
    EXPECT_EQ(action.onApply(listOf(a, b, a, folderEntry("/docs/a/gone")), listOf(a)), 0);

    EXPECT_EQ(testsupport::parseJson(testsupport::readFile(testsupport::confPath())), listOf(b));
    EXPECT_THAT(leadsOutLines(),
                ElementsAre(leadsOutLine("/docs/a", realOutside()),
                            leadsOutLine("/docs/a/gone", realOutside() + "/gone")));
    // Deleted from the list, but not even "-D": its path resolves outside.
    EXPECT_THAT(fakeplatform::indexerRuns(), ElementsAre());
}

TEST_F(LeadingOutTest, ARefusedApplySetsNothingAsideAndSaysNothingOfIt)
{
    // A new entry whose share the service knows but cannot give now refuses
    // the apply, which then drops nothing.
    fakeplatform::addShare("broken", rooted("/vol2/broken"));
    fakeplatform::failShareGet("broken");
    testsupport::writeFile(testsupport::confPath(),
                           listOf(folderEntry("/docs/a")).toStyledString());
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(listOf(folderEntry("/docs/a"), folderEntry("/broken/x")), kNone), 1);

    EXPECT_THAT(leadsOutLines(), ElementsAre());
    EXPECT_THAT(testsupport::syslogTexts(),
                ElementsAre(::testing::StartsWith(
                                "indexutils:466 cannot check the folder of /broken/x now"),
                            "indexutils:473 IndexFolderActionConfSave failed."));
}
