// SPDX-License-Identifier: MIT
// The device of the owed-work proofs, over the host stand-in: four shares
// with bits other than 0x20 that no apply may touch, their folders on disk,
// the recording indexer, and the checks every proof ends with. Header-only:
// it uses GoogleTest, which the proof support library does not link.
#ifndef VELK_OWED_WORK_FIXTURE_H
#define VELK_OWED_WORK_FIXTURE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apply_device.h"
#include "support/host_device.h"
#include "support/test_support.h"

namespace applyproof {

// A list of entries of `folders`, each tagged `tag`.
inline Json::Value entriesOf(const std::vector<std::string>& folders, const std::string& tag)
{
    Json::Value list(Json::arrayValue);
    for (const std::string& folder : folders) {
        list.append(folderEntry(folder, tag));
    }
    return list;
}

// The log lines captured in this process that start with `prefix`, such
// as "indexutils:481 ".
inline std::vector<std::string> loggedLines(const std::string& prefix)
{
    std::vector<std::string> lines;
    for (const auto& line : testsupport::syslogLines()) {
        if (line.text.rfind(prefix, 0) == 0) {
            lines.push_back(line.text);
        }
    }
    return lines;
}

class OwedWorkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetSandbox();
        testsupport::installRecordingIndexer();
        layOutShares(sharesBefore(), {"/docs/a", "/docs/b", "/docs/c", "/docs/bad", "/pub/x",
                                      "/pub/y", "/media/m", "/misc/q"});
        testsupport::clearSyslog();
    }

    // Some bits 0x20 start set and some clear, so that every apply sets and
    // clears some; the other bits stay as they are.
    static std::vector<testsupport::ShareEntry> sharesBefore()
    {
        return {{"docs", shareLocation("docs"), 0x05},
                {"pub", shareLocation("pub"), 0x21},
                {"media", shareLocation("media"), 0x01},
                {"misc", shareLocation("misc"), 0x24}};
    }

    // The stored file is one whole list and the bits follow it exactly.
    static void expectBitsFollowTheStoredList()
    {
        const StoredFile stored = readStoredFile();
        ASSERT_TRUE(stored.whole) << testsupport::readFile(confPath());
        EXPECT_EQ(testsupport::readShareDB(), sharesFollowing(stored.list, sharesBefore()))
            << "the bits do not follow the stored list\n"
            << stored.list.toStyledString();
    }
};

}  // namespace applyproof

#endif  // VELK_OWED_WORK_FIXTURE_H
