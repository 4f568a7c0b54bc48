// SPDX-License-Identifier: MIT
// The base of test fixtures that work in the sandbox: every test starts in
// an empty sandbox, with the device's folders laid out and nothing in the
// event log or the syslog capture.
#ifndef VELK_SANDBOX_TEST_H
#define VELK_SANDBOX_TEST_H

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace testsupport {

class SandboxTest : public ::testing::Test {
protected:
    // A fixture that adds its own SetUp calls this one first.
    void SetUp() override
    {
        resetSandbox();
        clearEvents();
        clearSyslog();
    }
};

}  // namespace testsupport

#endif  // VELK_SANDBOX_TEST_H
