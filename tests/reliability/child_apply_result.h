// SPDX-License-Identifier: MIT
// The result of an apply that a forked child ran and reported as its whole
// report, "0" or "1". Header-only: it uses GoogleTest, which the reliability
// support library does not link.
#ifndef VELK_CHILD_APPLY_RESULT_H
#define VELK_CHILD_APPLY_RESULT_H

#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace reliability {

// The reported result; -1, with a test failure, when the child ended badly
// or reported anything else (why it could not run the apply).
inline int reportedApplyResult(const testsupport::ChildOutcome& outcome)
{
    EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    if (outcome.report != "0" && outcome.report != "1") {
        ADD_FAILURE() << "the child says: " << outcome.report;
        return -1;
    }
    return std::stoi(outcome.report);
}

}  // namespace reliability

#endif  // VELK_CHILD_APPLY_RESULT_H
