// SPDX-License-Identifier: MIT
// VELKShareGet and VELKShareSet of the host stand-in: one share by name, over
// the real database file in the sandbox.
#include <cerrno>
#include <gtest/gtest.h>
#include <string>

#include "platform/velk_platform.h"
#include "platform_test_helpers.h"

namespace {

using platformtest::databaseText;
using platformtest::entryOf;
using platformtest::kSampleShares;
using platformtest::RecordSlot;
using platformtest::ShareEntry;

// Exercises reading and storing a single share by name, starting each test from the sample
// database. The read tests follow the record pointer through success, replacement and failure,
// with RecordSlot holding the record between calls. The store tests compare the database text
// before and after, so that a refused store is shown to leave the file alone.
class PlatformShareLookup : public platformtest::SampleShareDatabase {};

// ---- VELKShareGet --------------------------------------------------------

TEST_F(PlatformShareLookup, GetGivesTheRecordOfTheNamedShare)
{
    for (const ShareEntry& share : kSampleShares) {
        SCOPED_TRACE(share.name);
        RecordSlot slot;
        ASSERT_EQ(VELKShareGet(share.name.c_str(), &slot.record), 0);
        ASSERT_NE(slot.record, nullptr);
        EXPECT_EQ(entryOf(*slot.record), share);
    }
}

TEST_F(PlatformShareLookup, GetMatchesTheWholeNameByteForByte)
{
    // Each of these is near a stored name without equalling it: wrong case, a prefix such as "my"
    // of "my share", or an extra character.
    for (const char* name : {"Photo", "PHOTO", "phot", "photos", "video", "my", "", "photo "}) {
        SCOPED_TRACE(std::string("[") + name + "]");
        RecordSlot slot;
        EXPECT_NE(VELKShareGet(name, &slot.record), 0);
        EXPECT_EQ(DORVUErrGet(), ENOENT);
        EXPECT_EQ(slot.record, nullptr);
    }
}

TEST_F(PlatformShareLookup, GetReusesOrReleasesTheRecordThePointerHolds)
{
    // Every record handed out and dropped here would show as a leak under ASan.
    RecordSlot slot;
    ASSERT_EQ(VELKShareGet("photo", &slot.record), 0);
    // The slot still holds the photo record here, so this call has to deal with it as well as
    // deliver music.
    ASSERT_EQ(VELKShareGet("music", &slot.record), 0);
    EXPECT_EQ(entryOf(*slot.record), kSampleShares[1]);

    // The name may be the record's own, which the call replaces.
    ASSERT_EQ(VELKShareGet(slot.record->name, &slot.record), 0);
    EXPECT_EQ(entryOf(*slot.record), kSampleShares[1]);

    // The slot holds a record on entry; the failed call must leave null behind, so that the slot
    // cannot release a stale pointer later.
    EXPECT_NE(VELKShareGet("unknown", &slot.record), 0);
    EXPECT_EQ(slot.record, nullptr);
    ASSERT_EQ(VELKShareGet("homes", &slot.record), 0);
    EXPECT_EQ(entryOf(*slot.record), kSampleShares[3]);
}

// ---- VELKShareSet --------------------------------------------------------

TEST_F(PlatformShareLookup, SetOfAnUnknownShareFailsAndChangesNothing)
{
    const std::string before = databaseText();
    // The record's fields are non-const pointers, hence the casts; the literals behind them must
    // not be written to or freed.
    ShareRecord record{const_cast<char*>("nosuch"), const_cast<char*>("/vol1/nosuch"), 0x20};
    EXPECT_LT(VELKShareSet("nosuch", &record, 0), 0);
    EXPECT_EQ(DORVUErrGet(), ENOENT);
    EXPECT_EQ(databaseText(), before);
}

TEST_F(PlatformShareLookup, SetRefusesWhatALineCannotHold)
{
    struct Case {
        const char* name;
        const char* location;
    };
    // A database line is name, tab, location, tab, status, newline. A tab or newline inside a
    // field would split it, and readers skip lines with an empty name or location.
    const Case cases[] = {
        {"photo\tx", "/vol1/photo"}, {"photo\n", "/vol1/photo"}, {"", "/vol1/photo"},
        {"photo", "/vol1/\tphoto"},  {"photo", "/vol1/photo\n"}, {"photo", ""},
    };
    const std::string before = databaseText();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.name + "] [" + c.location + "]");
        ShareRecord record{const_cast<char*>(c.name), const_cast<char*>(c.location), 0x20};
        EXPECT_LT(VELKShareSet(c.name, &record, 0), 0);
        EXPECT_EQ(DORVUErrGet(), EINVAL);
        // Comparing inside the loop ties an unwanted write to the case that caused it.
        EXPECT_EQ(databaseText(), before);
    }
}

}  // namespace
