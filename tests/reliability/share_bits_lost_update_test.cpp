// SPDX-License-Identifier: MIT
// Another writer's change to a share during the share walk survives: over
// the host stand-in, an apply's walk stores 299 of 300 shares (their index
// folder bit is wrong), and while it runs another process changes the last
// share, which the walk has not reached yet: it sets bit 0x100, or moves the
// share's location. The walk took its records from a snapshot taken before
// that change; it must still store only bit 0x20 of the share as it is now.
// Every round must keep the other writer's change.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply_device.h"
#include "platform/velk_platform.h"
#include "process_group.h"
#include "rename_watch.h"
#include "support/host_device.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using namespace applyproof;
using testsupport::rooted;
using testsupport::ShareEntry;

namespace {

constexpr int kShares = 300;
constexpr int kRounds = 5;
// Rounds in which the other writer came too late (the walk had passed the
// last share) are run again, this many times at most.
constexpr int kMostLateRounds = 20;
constexpr uint32_t kOtherBits = 0x05;
constexpr uint32_t kOtherWritersBit = 0x100;

std::string shareName(int i)
{
    char name[8];
    snprintf(name, sizeof name, "s%03d", i);
    return name;
}

const std::string kLastShare = shareName(kShares - 1);

struct OtherWrite {
    const char* name;
    // Changes the record the other writer fetched.
    std::function<void(ShareRecord&)> change;
    // The last share as it must be after the apply.
    std::function<ShareEntry()> expected;
};

std::string movedLocation()
{
    return rooted("/vol2/" + kLastShare);
}

std::vector<OtherWrite> otherWrites()
{
    return {
        {"SetsBit0x100", [](ShareRecord& record) { record.status |= kOtherWritersBit; },
         [] {
             return ShareEntry{kLastShare, shareLocation(kLastShare),
                               kOtherBits | kOtherWritersBit};
         }},
        {"MovesTheLocation",
         [](ShareRecord& record) {
             // The record owns its text, which the stand-in releases with free.
             free(record.location);
             record.location = strdup(movedLocation().c_str());
         },
         [] {
             return ShareEntry{kLastShare, movedLocation(), kOtherBits};
         }},
    };
}

// What the other writer saw of the last share when it stored its change.
struct Written {
    bool stored = false;
    uint32_t statusSeen = 0;
};

Written writeAsAnotherProcess(const OtherWrite& write)
{
    Written written;
    ShareRecord* record = nullptr;
    if (VELKShareGet(kLastShare.c_str(), &record) == 0 && record != nullptr) {
        written.statusSeen = record->status;
        write.change(*record);
        written.stored = VELKShareSet(record->name, record, 0) == 0;
    }
    if (record != nullptr) {
        VELKShareFree(record);
    }
    return written;
}

class LostUpdateTest : public ::testing::TestWithParam<OtherWrite> {
protected:
    void SetUp() override
    {
        testsupport::resetSandbox();
        testsupport::installRecordingIndexer();
        std::vector<ShareEntry> shares;
        for (int i = 0; i < kShares; ++i) {
            // Every bit set, though only the first share holds an entry.
            shares.push_back(
                {shareName(i), shareLocation(shareName(i)), kOtherBits | kIndexFolderBit});
        }
        layOutShares(shares, {"/" + shareName(0) + "/f"});
        testsupport::makeDirs(movedLocation());
    }
};

TEST_P(LostUpdateTest, AnotherWritersChangeDuringTheWalkSurvives)
{
    const OtherWrite& write = GetParam();
    Json::Value list(Json::arrayValue);
    list.append(folderEntry("/" + shareName(0) + "/f", "only"));

    int rounds = 0;
    int late = 0;
    while (rounds < kRounds) {
        SetUp();
        RenameWatch walkStarted(rooted("/var/lib/velk"), "shares.db");
        GroupChild applier([&] {
            IndexFolderAction action;
            return action.onApply(list, list);
        });
        ASSERT_TRUE(walkStarted.wait(60, [&] { return applier.ended(); }))
            << "the walk stored nothing";
        const Written written = writeAsAnotherProcess(write);
        const int status = applier.finish(120);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "apply status " << status;
        ASSERT_TRUE(written.stored) << "the other writer could not store its change";
        if ((written.statusSeen & kIndexFolderBit) == 0) {
            // The walk had stored the last share already: not a change during
            // the walk.
            ASSERT_LT(++late, kMostLateRounds)
                << "the other writer never came before the walk's end";
            continue;
        }
        ++rounds;
        const std::vector<ShareEntry> database = testsupport::readShareDB();
        ASSERT_EQ(database.size(), static_cast<size_t>(kShares));
        EXPECT_EQ(database.back(), write.expected()) << "round " << rounds;
        EXPECT_EQ(database.front(), (ShareEntry{shareName(0), shareLocation(shareName(0)),
                                                kOtherBits | kIndexFolderBit}));
        EXPECT_EQ(database[kShares / 2],
                  (ShareEntry{shareName(kShares / 2), shareLocation(shareName(kShares / 2)),
                              kOtherBits}));
    }
}

void PrintTo(const OtherWrite& write, std::ostream* out)
{
    *out << write.name;
}

INSTANTIATE_TEST_SUITE_P(OtherWrites, LostUpdateTest, ::testing::ValuesIn(otherWrites()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
