// SPDX-License-Identifier: MIT
// The base of test fixtures over the recording fake of the platform: every
// test starts in an empty sandbox with a fake that knows no share and has
// recorded nothing, and ends with every share record the fake handed out
// released again, and no share-service call made while a walk of the share
// database was open. Link velkfakeplatform.
#ifndef VELK_FAKE_PLATFORM_TEST_H
#define VELK_FAKE_PLATFORM_TEST_H

#include <gtest/gtest.h>

#include "fake/recording_platform.h"
#include "support/settable_clock.h"
#include "support/sandbox_test.h"

namespace testsupport {

class FakePlatformTest : public SandboxTest {
protected:
    // A fixture that adds its own SetUp or TearDown calls these first.
    void SetUp() override
    {
        SandboxTest::SetUp();
        fakeplatform::reset();
        testclock::reset();
    }

    void TearDown() override
    {
        EXPECT_EQ(fakeplatform::liveRecords(), 0) << "share records left unreleased";
        EXPECT_EQ(fakeplatform::nestedCalls(), std::vector<std::string>())
            << "share-service calls made while a walk was open";
    }
};

}  // namespace testsupport

#endif  // VELK_FAKE_PLATFORM_TEST_H
