// SPDX-License-Identifier: MIT
#include "platform_test_helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/test_support.h"

namespace platformtest {

RecordSlot::~RecordSlot()
{
    if (record != nullptr) {
        VELKShareFree(record);
    }
}

ShareEntry entryOf(const ShareRecord& record)
{
    return ShareEntry{record.name, record.location, record.status};
}

std::vector<ShareEntry> walkAll()
{
    std::vector<ShareEntry> walked;
    ShareDB* db = VELKShareDBOpen();
    // A failed open is recorded as a test failure and yields an empty list, so the caller still
    // runs on.
    if (db == nullptr) {
        ADD_FAILURE() << "VELKShareDBOpen failed with code " << DORVUErrGet();
        return walked;
    }
    // One slot serves every step of the walk, and its destructor frees the record only after the
    // database is closed.
    RecordSlot slot;
    while (VELKShareDBCursorGet(db, &slot.record) == 0) {
        walked.push_back(entryOf(*slot.record));
    }
    VELKShareDBClose(db);
    return walked;
}

std::string databaseText()
{
    return testsupport::readFile(testsupport::shareDBPath());
}

// Covers a space in name and path, a capital initial, and statuses from no bit set (0x00) to all
// 32 (0xFFFFFFFF).
const std::vector<ShareEntry> kSampleShares = {
    {"photo", "/vol1/photo", 0x05},       {"music", "/vol1/music", 0x25},
    {"my share", "/vol2/my share", 0x00}, {"homes", "/vol1/homes", 0xFFFFFFFF},
    {"Video", "/vol2/Video", 0x20},
};

void SampleShareDatabase::SetUp()
{
    SandboxTest::SetUp();
    testsupport::writeShareDB(kSampleShares);
}

pid_t forkChild(const std::function<bool()>& body)
{
    // True becomes exit status 0. Expectations that fail inside body are recorded in the child's
    // memory only, so body must return false to report them.
    return testsupport::startChild([&body] { return body() ? 0 : 1; });
}

bool childSucceeded(pid_t child)
{
    return testsupport::exitedWith(testsupport::waitForChild(child), 0);
}

}  // namespace platformtest
