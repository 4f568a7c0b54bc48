// SPDX-License-Identifier: MIT
// The recording fake as each row of the platform table sets it up: what
// DORVUExec of the indexer returns and when the tool's work happens, and
// what DORVUErrGet gives after a failed share look-up. Suites run over the
// table trust these answers.
#include <cerrno>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/velk_platform.h"
#include "support/platform_variant_test.h"
#include "support/test_support.h"

using testsupport::ErrCodeVariant;
using testsupport::ExecVariant;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class FakePlatformVariantTest : public testsupport::PlatformVariantTest {
protected:
    int run(const char* option, const char* folder)
    {
        return DORVUExec(testsupport::indexerToolPath().c_str(), option, folder, "-P", "media");
    }
};

TEST_P(FakePlatformVariantTest, IndexerRunsAnswerAsTheRowSays)
{
    std::vector<std::string> toolDid;
    fakeplatform::setRunHook([&toolDid](const std::string& option, const std::string& folder) {
        toolDid.push_back(option + " " + folder);
    });
    fakeplatform::failIndexerRun("-A", "/bad", 0x77);

    const int first = run("-D", "/ok");
    const int second = run("-A", "/ok");
    const int failed = run("-A", "/bad");
    const ExecVariant exec = platform().exec;
    switch (exec) {
        case ExecVariant::WaitsZeroOnSuccess:
        case ExecVariant::ReturnsAtOnce:
            EXPECT_EQ(first, 0);
            EXPECT_EQ(second, 0);
            EXPECT_EQ(failed, -1);
            break;
        case ExecVariant::ReturnsPid:
            EXPECT_EQ(first, 4242);
            EXPECT_EQ(second, 4243);
            EXPECT_EQ(failed, -1);
            break;
        case ExecVariant::AlwaysZero:
            EXPECT_EQ(first, 0);
            EXPECT_EQ(second, 0);
            EXPECT_EQ(failed, 0);
            break;
        case ExecVariant::AlwaysMinusOne:
            EXPECT_EQ(first, -1);
            EXPECT_EQ(second, -1);
            EXPECT_EQ(failed, -1);
            break;
    }
    if (exec == ExecVariant::ReturnsAtOnce) {
        // The tools are still running; the one that could not be started
        // does nothing later either.
        EXPECT_THAT(toolDid, IsEmpty());
        fakeplatform::finishDetachedRuns();
        EXPECT_THAT(toolDid, ElementsAre("-D /ok", "-A /ok"));
    } else {
        EXPECT_THAT(toolDid, ElementsAre("-D /ok", "-A /ok", "-A /bad"));
    }
    EXPECT_EQ(fakeplatform::indexerRuns(),
              (std::vector<std::string>{"-D /ok -P media", "-A /ok -P media", "-A /bad -P media"}));
}

TEST_P(FakePlatformVariantTest, AFailedLookUpLeavesTheRowsCode)
{
    fakeplatform::addShare("docs", "/vol1/docs");
    fakeplatform::failShareGet("broken");
    int expected = -1;
    switch (platform().errCode) {
        case ErrCodeVariant::Enoent: expected = ENOENT; break;
        case ErrCodeVariant::DeviceCode: expected = testsupport::kDeviceNoSuchShareCode; break;
        case ErrCodeVariant::NoCode: expected = 0; break;
        case ErrCodeVariant::StaleCode: expected = testsupport::kStaleErrorCode; break;
    }
    for (const char* share : {"nosuch", "broken"}) {
        SCOPED_TRACE(share);
        ShareRecord* record = nullptr;
        EXPECT_EQ(VELKShareGet(share, &record), -1);
        EXPECT_EQ(DORVUErrGet(), expected);
        // A success changes no code.
        ASSERT_EQ(VELKShareGet("docs", &record), 0);
        VELKShareFree(record);
        EXPECT_EQ(DORVUErrGet(), expected);
    }
    // Another failure sets its own code, but where the platform gives none.
    fakeplatform::failShareDBOpen(0x2A);
    EXPECT_EQ(VELKShareDBOpen(), nullptr);
    EXPECT_EQ(DORVUErrGet(), platform().errCode == ErrCodeVariant::NoCode ? 0 : 0x2A);
}

INSTANTIATE_TEST_SUITE_P(Platforms, FakePlatformVariantTest,
                         ::testing::ValuesIn(testsupport::platformVariants()),
                         testsupport::PlatformVariantName());

TEST(PlatformVariants, TheTableHoldsEveryPairOnceUnderItsName)
{
    const auto& rows = testsupport::platformVariants();
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front().name, "waits, 0 on success, ENOENT");
    EXPECT_EQ(rows.back().name, "always -1, stale code 0x1404");
    for (const auto& row : rows) {
        EXPECT_EQ(&testsupport::platformVariant(row.name), &row);
        EXPECT_EQ(&testsupport::platformVariant(row.testName), &row);
    }
    EXPECT_EQ(testsupport::platformVariant("returns a pid, device code 0x1A00").testName,
              "ReturnsAPid_DeviceCode0x1A00");
}

}  // namespace
