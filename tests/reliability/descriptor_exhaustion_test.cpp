// SPDX-License-Identifier: MIT
// An apply that runs out of file descriptors, or finds no share database,
// must fail, never erase. Each case is a real child process over the host
// stand-in whose descriptor limit leaves exactly so many descriptors free
// (RLIMIT_NOFILE), or whose share database is missing; it applies the stored
// list plus one folder. Whatever the result: the configuration file is
// never removed, it holds the stored list or the new one and nothing else,
// and a result other than 0 comes with the apply's own failure message in
// the log. With the result 0 no stored entry is missing and the added folder
// was checked: it is stored. A folder that could not be checked
// for want of a descriptor fails the apply (466, then 473) with nothing
// changed. Afterwards an apply with every descriptor it needs finishes the
// job.
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/child_process.h"
#include "descriptor_limit.h"
#include "integration/folder_proof_device.h"
#include "reliability_json.h"
#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/settable_clock.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using folderproof::storedList;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::rooted;

namespace {

const uint32_t kBit = 0x20;
const int kUnlimited = -1;

struct Exhaustion {
    const char* name;
    int freeDescriptors;  // kUnlimited: as many as the process has
    bool shareDatabaseMissing;
};

const Exhaustion kExhaustions[] = {
    {"NoFreeDescriptor", 0, false},
    {"OneFreeDescriptor", 1, false},
    {"TwoFreeDescriptors", 2, false},
    {"ThreeFreeDescriptors", 3, false},
    {"FourFreeDescriptors", 4, false},
    {"FiveFreeDescriptors", 5, false},
    {"SixFreeDescriptors", 6, false},
    {"SevenFreeDescriptors", 7, false},
    {"ShareDatabaseMissing", kUnlimited, true},
    {"ShareDatabaseMissingTwoFree", 2, true},
};

void PrintTo(const Exhaustion& exhaustion, std::ostream* out)
{
    *out << exhaustion.name;
}

// The child's report: its result and what it logged, each line with its
// priority.
Json::Value applyReport(const Exhaustion& exhaustion, const Json::Value& newList,
                        const Json::Value& changed)
{
    Json::Value report;
    if (exhaustion.freeDescriptors != kUnlimited &&
        !reliability::leaveFreeDescriptors(exhaustion.freeDescriptors)) {
        report["error"] = "cannot lower the descriptor limit";
        return report;
    }
    IndexFolderAction action;
    report["result"] = action.onApply(newList, changed);
    report["log"] = Json::Value(Json::arrayValue);
    for (const auto& line : testsupport::syslogLines()) {
        report["log"].append(std::to_string(line.priority) + " " + line.text);
    }
    return report;
}

bool isApplyFailure(const std::string& line)
{
    const std::string prefix = std::to_string(LOG_ERR) + " indexutils:";
    return line.rfind(prefix + "473 ", 0) == 0 || line.rfind(prefix + "481 ", 0) == 0;
}

// 466: a new or changed folder could not be checked.
bool loggedUncheckable(const Json::Value& log)
{
    const std::string prefix = std::to_string(LOG_ERR) + " indexutils:466 ";
    for (const auto& line : log) {
        if (line.asString().rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

class DescriptorExhaustionTest : public ::testing::TestWithParam<Exhaustion> {
protected:
    void SetUp() override
    {
        folderproof::layOutDocsAndFilms(kBit, kBit);
        folderproof::storeList(before_);
        newList_ = before_;
        newList_.append(folderEntry("/docs/b"));
    }

    const Json::Value before_ = listOf(folderEntry("/docs/a"), folderEntry("/films/f"));
    const Json::Value changed_ = listOf(folderEntry("/docs/b"));
    Json::Value newList_;
};

TEST_P(DescriptorExhaustionTest, NeverErasesAndLogsEveryFailure)
{
    const auto shares = testsupport::readShareDB();
    if (GetParam().shareDatabaseMissing) {
        ASSERT_EQ(unlink(testsupport::shareDBPath().c_str()), 0);
    }
    const auto outcome = testsupport::runInChild([&] {
        testsupport::clearSyslog();
        return reliability::reportText(applyReport(GetParam(), newList_, changed_));
    });
    ASSERT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    const Json::Value report = testsupport::parseJson(outcome.report);
    ASSERT_TRUE(report.isMember("result")) << outcome.report;
    const int result = report["result"].asInt();

    ASSERT_TRUE(testsupport::pathExists(folderproof::confPath())) << "the file was removed";
    const Json::Value stored = storedList();
    if (result == 0) {
        EXPECT_EQ(stored, newList_) << outcome.report;
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(stored == before_ || stored == newList_) << stored.toStyledString();
        bool logged = false;
        for (const auto& line : report["log"]) {
            logged = logged || isApplyFailure(line.asString());
        }
        EXPECT_TRUE(logged) << "result " << result << " without the apply's message:\n"
                            << outcome.report;
        if (loggedUncheckable(report["log"])) {
            EXPECT_EQ(stored, before_) << "a folder could not be checked, yet the list changed";
            EXPECT_THAT(testsupport::indexerRuns(), ::testing::IsEmpty());
        }
    }
    for (const auto& line : report["log"]) {
        EXPECT_EQ(line.asString().rfind(std::to_string(LOG_ERR) + " indexutils:", 0), 0u)
            << line.asString();
    }
    if (GetParam().shareDatabaseMissing) {
        EXPECT_EQ(result, 1) << "whether the shares exist cannot be told";
        EXPECT_EQ(stored, before_);
        EXPECT_THAT(testsupport::indexerRuns(), ::testing::IsEmpty());
        testsupport::writeShareDB(shares);
    }

    // With every descriptor it needs, the same apply finishes the job, once
    // the next try of a folder whose indexer could not start is due.
    testclock::advance(60);
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList_, changed_), 0);
    EXPECT_EQ(storedList(), newList_);
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), kBit);
    EXPECT_EQ(testsupport::shareStatusInDB("films"), kBit);
    EXPECT_FALSE(testsupport::pathExists(folderproof::confPath() + ".owed"));
}

INSTANTIATE_TEST_SUITE_P(Exhaustions, DescriptorExhaustionTest, ::testing::ValuesIn(kExhaustions),
                         [](const auto& info) { return std::string(info.param.name); });

// The harness itself: with descriptors enough the apply succeeds in the
// child, so the failures above come from the limit and not from the child.
TEST(DescriptorExhaustionHarnessTest, EnoughDescriptorsLetTheApplySucceed)
{
    folderproof::layOutDevice({{"docs", rooted("/vol1/docs"), kBit}},
                              {"/vol1/docs/a", "/vol1/docs/b"});
    const Json::Value newList = listOf(folderEntry("/docs/a"), folderEntry("/docs/b"));
    const auto outcome = testsupport::runInChild([&] {
        return reliability::reportText(
            applyReport({"Enough", 32, false}, newList, listOf(folderEntry("/docs/b"))));
    });
    ASSERT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    EXPECT_EQ(testsupport::parseJson(outcome.report)["result"], 0) << outcome.report;
    EXPECT_EQ(storedList(), newList);
}

}  // namespace
