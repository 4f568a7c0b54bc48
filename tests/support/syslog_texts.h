// SPDX-License-Identifier: MIT
// What the library logged, as the texts of its messages. Header-only: it
// uses GoogleTest, which the test support library does not link.
#ifndef VELK_SYSLOG_TEXTS_H
#define VELK_SYSLOG_TEXTS_H

#include <string>
#include <syslog.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace testsupport {

// The formatted messages in order. Every message of the library goes out at
// LOG_ERR; a line at another priority fails the test.
inline std::vector<std::string> syslogTexts()
{
    std::vector<std::string> texts;
    for (const auto& line : syslogLines()) {
        EXPECT_EQ(line.priority, LOG_ERR) << line.text;
        texts.push_back(line.text);
    }
    return texts;
}

}  // namespace testsupport

#endif  // VELK_SYSLOG_TEXTS_H
