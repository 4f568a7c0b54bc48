// SPDX-License-Identifier: MIT
// The walk over the host stand-in's share database: VELKShareDBOpen,
// VELKShareDBCursorGet and VELKShareDBClose over the real file in the sandbox.
#include <gtest/gtest.h>
#include <vector>

#include "platform/velk_platform.h"
#include "platform_test_helpers.h"
#include "support/host_device.h"

namespace {

using platformtest::entryOf;
using platformtest::kSampleShares;
using platformtest::RecordSlot;
using platformtest::ShareEntry;
using platformtest::walkAll;

// Checks that a walk delivers the shares as they were when it was opened, in file order, and
// leaves its last record with the caller. The tests open a database, pass one RecordSlot to the
// cursor until it returns non-zero, then close the handle. Two of them store shares while the walk
// is open and afterwards compare the walk with the file.
class PlatformShareWalk : public platformtest::SampleShareDatabase {};

TEST_F(PlatformShareWalk, GivesEveryShareOnceInFileOrder)
{
    EXPECT_EQ(walkAll(), kSampleShares);
}

TEST_F(PlatformShareWalk, EndsWithTheLastRecordLeftForTheCaller)
{
    ShareDB* db = VELKShareDBOpen();
    ASSERT_NE(db, nullptr);
    RecordSlot slot;
    for (size_t step = 0; step < kSampleShares.size(); ++step) {
        ASSERT_EQ(VELKShareDBCursorGet(db, &slot.record), 0);
    }
    // Asking again past the end must keep reporting the end and must not take away the record in
    // the slot.
    EXPECT_NE(VELKShareDBCursorGet(db, &slot.record), 0);
    EXPECT_NE(VELKShareDBCursorGet(db, &slot.record), 0);
    // Closing before the record is read shows that the record does not depend on the handle.
    VELKShareDBClose(db);
    ASSERT_NE(slot.record, nullptr);
    EXPECT_EQ(entryOf(*slot.record), kSampleShares.back());
}

TEST_F(PlatformShareWalk, OfAnEmptyDatabaseEndsAtOnce)
{
    testsupport::writeShareDB({});
    EXPECT_TRUE(walkAll().empty());
}

TEST_F(PlatformShareWalk, StoresDuringAWalkNeitherDisturbNorShowInIt)
{
    ShareDB* db = VELKShareDBOpen();
    ASSERT_NE(db, nullptr);
    RecordSlot slot;
    std::vector<ShareEntry> walked;
    // Taking one record first makes sure the walk is under way when the stores begin.
    ASSERT_EQ(VELKShareDBCursorGet(db, &slot.record), 0);
    walked.push_back(entryOf(*slot.record));

    // Change every share, the ones still ahead of the walk included.
    for (const ShareEntry& share : kSampleShares) {
        RecordSlot changed;
        ASSERT_EQ(VELKShareGet(share.name.c_str(), &changed.record), 0);
        // Exclusive or changes the status whether or not the bit was set, so every share ends up
        // different from what the walk should show.
        changed.record->status ^= SHARE_STATUS_INDEX_FOLDER;
        ASSERT_EQ(VELKShareSet(changed.record->name, changed.record, 0), 0);
    }
    while (VELKShareDBCursorGet(db, &slot.record) == 0) {
        walked.push_back(entryOf(*slot.record));
    }
    VELKShareDBClose(db);

    EXPECT_EQ(walked, kSampleShares);
    for (const ShareEntry& share : kSampleShares) {
        EXPECT_EQ(testsupport::shareStatusInDB(share.name),
                  share.status ^ SHARE_STATUS_INDEX_FOLDER)
            << share.name;
    }
}

TEST_F(PlatformShareWalk, StoringEachRecordOfTheWalkChangesEveryShare)
{
    ShareDB* db = VELKShareDBOpen();
    ASSERT_NE(db, nullptr);
    RecordSlot slot;
    while (VELKShareDBCursorGet(db, &slot.record) == 0) {
        slot.record->status |= SHARE_STATUS_INDEX_FOLDER;
        // The stored record is the same one the next cursor call receives, so a store must leave
        // it usable for the walk.
        ASSERT_EQ(VELKShareSet(slot.record->name, slot.record, 0), 0) << slot.record->name;
    }
    VELKShareDBClose(db);

    std::vector<ShareEntry> expected = kSampleShares;
    for (ShareEntry& share : expected) {
        share.status |= SHARE_STATUS_INDEX_FOLDER;
    }
    // The expectation is checked twice, through the test support's own reader and through a new
    // walk.
    EXPECT_EQ(testsupport::readShareDB(), expected);
    EXPECT_EQ(walkAll(), expected);
}

}  // namespace
