// SPDX-License-Identifier: MIT
// DORVUErrGet of the host stand-in: the code of the calling thread's last
// failure, kept per thread and kept across successes.
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "platform/velk_platform.h"
#include "support/host_device.h"
#include "support/sandbox_test.h"
#include "support/test_support.h"

namespace {

using testsupport::rooted;

class PlatformErrorCode : public testsupport::SandboxTest {};

TEST_F(PlatformErrorCode, EachThreadReadsTheCodeOfItsOwnLastFailure)
{
    const std::string missing = rooted("/var/run/missing.pid");
    const std::string garbage = rooted("/var/run/garbage.pid");
    testsupport::writeFile(garbage, "garbage");

    EXPECT_LT(DORVUProcSignalByPidFile(missing.c_str(), 0), 0);
    ASSERT_EQ(DORVUErrGet(), ENOENT);

    int freshThreadCode = -1;
    std::thread([&] { freshThreadCode = DORVUErrGet(); }).join();
    EXPECT_EQ(freshThreadCode, 0);

    // Two threads fail over and over with different codes at the same time.
    std::atomic<int> wrongCodes{0};
    auto failRepeatedly = [&](const std::string& pidFile, int code) {
        for (int round = 0; round < 2000; ++round) {
            DORVUProcSignalByPidFile(pidFile.c_str(), 0);
            wrongCodes += DORVUErrGet() != code;
        }
    };
    std::thread invalid(failRepeatedly, garbage, EINVAL);
    std::thread absent(failRepeatedly, missing, ENOENT);
    invalid.join();
    absent.join();
    EXPECT_EQ(wrongCodes.load(), 0);
    EXPECT_EQ(DORVUErrGet(), ENOENT);
}

TEST_F(PlatformErrorCode, ASuccessKeepsTheCodeOfTheLastFailure)
{
    testsupport::writeShareDB({{"photo", "/vol1/photo", 0}});
    ShareRecord* record = nullptr;
    EXPECT_NE(VELKShareGet("nosuch", &record), 0);
    ASSERT_EQ(DORVUErrGet(), ENOENT);
    ASSERT_EQ(VELKShareGet("photo", &record), 0);
    EXPECT_EQ(DORVUErrGet(), ENOENT);
    VELKShareFree(record);
}

}  // namespace
