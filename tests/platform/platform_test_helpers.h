// SPDX-License-Identifier: MIT
// Helpers of the stand-in's own tests: share records held as the callers hold
// them, the whole walk, the database's text, a database of sample shares, and
// forked children that report whether their checks held.
#ifndef VELK_PLATFORM_TEST_HELPERS_H
#define VELK_PLATFORM_TEST_HELPERS_H

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/velk_platform.h"
#include "support/host_device.h"
#include "support/sandbox_test.h"

namespace platformtest {

using testsupport::ShareEntry;

// A record pointer as the callers keep it: released at the end if non-null.
struct RecordSlot {
    ShareRecord* record = nullptr;
    RecordSlot() = default;
    RecordSlot(const RecordSlot&) = delete;
    RecordSlot& operator=(const RecordSlot&) = delete;
    ~RecordSlot();
};

ShareEntry entryOf(const ShareRecord& record);

// The whole walk, opened, stepped to its end and closed as the callers do.
std::vector<ShareEntry> walkAll();

// The database file as it stands.
std::string databaseText();

// Shares of every kind of name and status, in file order.
extern const std::vector<ShareEntry> kSampleShares;

// A fresh sandbox whose share database holds kSampleShares.
class SampleShareDatabase : public testsupport::SandboxTest {
protected:
    void SetUp() override;
};

// Runs body in a forked child, which exits 0 when body returns true.
pid_t forkChild(const std::function<bool()>& body);
// Reaps the child; true when it exited with 0 (not 1, not by a signal).
bool childSucceeded(pid_t child);

}  // namespace platformtest

#endif  // VELK_PLATFORM_TEST_HELPERS_H
