// SPDX-License-Identifier: MIT
// Two readings of one text compared: the quick reader's and jsoncpp's.
#ifndef VELK_TOOL_TEST_SAME_READING_H
#define VELK_TOOL_TEST_SAME_READING_H

#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

namespace toolsupport {

// The same value, of the same types, offsets and all, with no member read
// differently, at every depth.
inline void expectSameReading(const Json::Value& quick, const Json::Value& full,
                              const std::string& at)
{
    ASSERT_EQ(quick.type(), full.type()) << at;
    EXPECT_EQ(quick.getOffsetStart(), full.getOffsetStart()) << at;
    EXPECT_EQ(quick.getOffsetLimit(), full.getOffsetLimit()) << at;
    if (quick.isObject()) {
        ASSERT_EQ(quick.getMemberNames(), full.getMemberNames()) << at;
        for (const std::string& name : quick.getMemberNames()) {
            expectSameReading(quick[name], full[name], at + "." + name);
        }
    } else if (quick.isArray()) {
        ASSERT_EQ(quick.size(), full.size()) << at;
        for (Json::ArrayIndex i = 0; i < quick.size(); ++i) {
            expectSameReading(quick[i], full[i], at + "[" + std::to_string(i) + "]");
        }
    } else {
        EXPECT_EQ(quick, full) << at;
    }
}

}  // namespace toolsupport

#endif  // VELK_TOOL_TEST_SAME_READING_H
