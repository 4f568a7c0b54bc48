// SPDX-License-Identifier: MIT
// check reads the stored file once: its health, the entry count and every
// finding come from that one read. With --repair on a healthy device, the
// recovery's own read under the apply lock comes before it.
#include <gtest/gtest.h>

#include "file_opens.h"
#include "support/test_support.h"
#include "tool_device.h"

namespace tooltest {
namespace {

struct ReadCase {
    const char* title;
    const char* stored;  // the text of the stored file
    Args args;
    int exitStatus;
    int opens;  // of the stored file, while the command runs
};

void PrintTo(const ReadCase& read, std::ostream* out)
{
    *out << read.title;
}

const char kHealthy[] = R"([{"name": "reports", "path": "/docs/reports", "photo": true,
                             "music": false, "video": false, "default": false}])";
// Cut short: the library still checks the entries it reads before the break.
const char kDamaged[] = R"([{"name": "gone", "path": "/docs/gone", "photo": true,
                             "music": false, "video": false, "default": false},
                            {"name": )";

const ReadCase kReadCases[] = {
    {"check", kHealthy, {"check"}, 0, 1},
    {"check --json", kHealthy, {"check", "--json"}, 0, 1},
    {"check of a damaged file", kDamaged, {"check"}, 1, 1},
    {"check --repair", kHealthy, {"check", "--repair"}, 0, 2},
};

class ToolCheckReadsTest : public ToolDeviceTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ToolCheckReadsTest, ReadsTheStoredFileOnce)
{
    const ReadCase& read = GetParam();
    testsupport::writeFile(testsupport::confPath(), read.stored);
    setShareStatus("docs", 0x21);
    FileOpens opens(testsupport::confPath());
    const ToolResult result = runTool(read.args);
    EXPECT_EQ(opens.take(), read.opens);
    EXPECT_EQ(result.exitStatus, read.exitStatus) << describe(read.args, result);
}

INSTANTIATE_TEST_SUITE_P(Check, ToolCheckReadsTest, ::testing::ValuesIn(kReadCases));

}  // namespace
}  // namespace tooltest
