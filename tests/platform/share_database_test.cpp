// SPDX-License-Identifier: MIT
// The host stand-in's share database file: the text a store writes, what a
// store does with what it finds at its own paths, the lines every reader
// skips, what every call does without the file, and stores and reads from
// several processes at once.
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/velk_platform.h"
#include "platform_test_helpers.h"
#include "support/host_device.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;
using platformtest::childSucceeded;
using platformtest::databaseText;
using platformtest::forkChild;
using platformtest::kSampleShares;
using platformtest::RecordSlot;
using platformtest::ShareEntry;
using platformtest::walkAll;

class PlatformShareDatabase : public platformtest::SampleShareDatabase {};

TEST_F(PlatformShareDatabase, SetRewritesTheDatabaseWholeAndLeavesNoTemporaryFile)
{
    RecordSlot slot;
    ASSERT_EQ(VELKShareGet("music", &slot.record), 0);
    slot.record->status = 0x05;
    ASSERT_EQ(VELKShareSet("music", slot.record, 0), 0);

    EXPECT_EQ(databaseText(),
              "photo\t/vol1/photo\t00000005\n"
              "music\t/vol1/music\t00000005\n"
              "my share\t/vol2/my share\t00000000\n"
              "homes\t/vol1/homes\tffffffff\n"
              "Video\t/vol2/Video\t00000020\n");
    EXPECT_EQ(testsupport::listDir(testsupport::rooted("/var/lib/velk")),
              (std::vector<std::string>{"shares.db", "shares.db.lock"}));

    RecordSlot reread;
    ASSERT_EQ(VELKShareGet("music", &reread.record), 0);
    EXPECT_EQ(reread.record->status, 0x05u);
}

// Every call reads the database file: without it each one fails with ENOENT,
// hands the caller nothing and creates no file.
TEST_F(PlatformShareDatabase, EveryCallFailsWithoutADatabase)
{
    testsupport::removeTree(testsupport::shareDBPath());
    struct Case {
        const char* call;
        std::function<bool()> failsEmptyHanded;
    };
    const Case cases[] = {
        {"VELKShareGet",
         [] {
             RecordSlot slot;
             return VELKShareGet("photo", &slot.record) != 0 && slot.record == nullptr;
         }},
        {"VELKShareDBOpen", [] { return VELKShareDBOpen() == nullptr; }},
        {"VELKShareSet",
         [] {
             ShareRecord record{const_cast<char*>("photo"), const_cast<char*>("/vol1/photo"), 0x20};
             return VELKShareSet("photo", &record, 0) < 0;
         }},
        {"VELKShareBinPathGet",
         [] {
             char binPath[64] = {};
             return VELKShareBinPathGet("/vol1/photo", binPath, sizeof binPath) < 0 &&
                    binPath[0] == '\0';
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // A code of another failure first, so that each call must set its own.
        ASSERT_LT(VELKShareDBCursorGet(nullptr, nullptr), 0);
        ASSERT_EQ(DORVUErrGet(), EBADF);

        EXPECT_TRUE(c.failsEmptyHanded());
        EXPECT_EQ(DORVUErrGet(), ENOENT);
        EXPECT_FALSE(testsupport::pathExists(testsupport::shareDBPath()));
    }
}

// ---- What a store finds at its own paths -----------------------------------

// Where a store writes: its temporary file and its lock. A planted link there
// must never lead a store to write, truncate or create a file elsewhere.
class StorePaths {
public:
    const std::string temp = testsupport::rooted("/var/lib/velk/shares.db.tmp");
    const std::string lock = testsupport::rooted("/var/lib/velk/shares.db.lock");
    // A file that no store may touch, and a path that none may create.
    const std::string precious = testsupport::rooted("/usr/velk/etc/precious");
    const std::string absent = testsupport::rooted("/usr/velk/etc/absent");

    void plantLink(const std::string& target, const std::string& at) const
    {
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
    }
    void expectNothingElsewhereChanged() const
    {
        EXPECT_EQ(testsupport::readFile(precious), "precious\n");
        EXPECT_EQ(testsupport::listDir(testsupport::rooted("/usr/velk/etc")),
                  std::vector<std::string>{"precious"});
    }
};

bool isRegularFile(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Sets the status of "music" and returns the result of the store.
int storeMusicStatus(uint32_t status)
{
    RecordSlot slot;
    if (VELKShareGet("music", &slot.record) != 0) {
        ADD_FAILURE() << "no share music, code " << DORVUErrGet();
        return -1;
    }
    slot.record->status = status;
    return VELKShareSet("music", slot.record, 0);
}

// Whatever a store finds at its temporary path (an interrupted store's
// leftover, or something planted) is removed, never written through.
TEST_F(PlatformShareDatabase, AStoreReplacesWhatItFindsAtItsTemporaryPath)
{
    const StorePaths paths;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"an interrupted store's leftover",
         [&] { testsupport::writeFile(paths.temp, "photo\t/vol1/pho"); }},
        {"a link to a file elsewhere", [&] { paths.plantLink(paths.precious, paths.temp); }},
        {"a link to where no file is", [&] { paths.plantLink(paths.absent, paths.temp); }},
        {"a link to the database itself",
         [&] { paths.plantLink(testsupport::shareDBPath(), paths.temp); }},
        {"a link to a folder",
         [&] { paths.plantLink(testsupport::rooted("/usr/velk/etc"), paths.temp); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(paths.temp.c_str(), 0644), 0); }},
    };
    uint32_t status = 0x100;
    for (const auto& [what, plant] : cases) {
        SCOPED_TRACE(what);
        testsupport::writeFile(paths.precious, "precious\n");
        plant();
        ASSERT_EQ(storeMusicStatus(++status), 0) << "code " << DORVUErrGet();

        EXPECT_TRUE(isRegularFile(testsupport::shareDBPath()));
        EXPECT_EQ(testsupport::shareStatusInDB("music"), status);
        EXPECT_EQ(testsupport::shareStatusInDB("photo"), kSampleShares[0].status);
        EXPECT_EQ(testsupport::listDir(testsupport::rooted("/var/lib/velk")),
                  (std::vector<std::string>{"shares.db", "shares.db.lock"}));
        paths.expectNothingElsewhereChanged();
    }
}

// What a store cannot clear away, or must not open, fails the store before
// anything is written; once it is gone, stores work again.
TEST_F(PlatformShareDatabase, AStoreFailsOnWhatItMustNotWriteThrough)
{
    const StorePaths paths;
    struct Case {
        const char* what;
        std::string path;
        std::function<void()> plant;
        int code;
    };
    const Case cases[] = {
        {"a folder at the temporary path", paths.temp,
         [&] { testsupport::makeDirs(paths.temp + "/inside"); }, EISDIR},
        {"a link at the lock's path to a file elsewhere", paths.lock,
         [&] { paths.plantLink(paths.precious, paths.lock); }, ELOOP},
        {"a link at the lock's path to where no file is", paths.lock,
         [&] { paths.plantLink(paths.absent, paths.lock); }, ELOOP},
    };
    const std::string before = databaseText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(paths.precious, "precious\n");
        testsupport::removeTree(paths.lock);
        c.plant();
        EXPECT_LT(storeMusicStatus(0x20), 0);
        EXPECT_EQ(DORVUErrGet(), c.code);

        EXPECT_EQ(databaseText(), before);
        EXPECT_TRUE(testsupport::pathExists(c.path));
        paths.expectNothingElsewhereChanged();

        testsupport::removeTree(c.path);
        EXPECT_EQ(storeMusicStatus(kSampleShares[1].status), 0);
        EXPECT_EQ(databaseText(), before);
    }
}

// ---- Lines the stand-in cannot read ----------------------------------------

// A NUL inside a line (the string literal keeps it).
const std::string kOddDatabase =
    "photo\t/vol1/photo\t5\n"
    "nul\0byte\t/vol1/nul\t1\n"
    "\n"
    "no tabs at all\n"
    "two\t/fields\n"
    "four\t/fields\t1\textra\n"
    "badhex\t/vol1/badhex\t0x20\n"
    "toolong\t/vol1/toolong\t123456789\n"
    "\t/vol1/noname\t1\n"
    "nolocation\t\t1\n"
    "nostatus\t/vol1/nostatus\t\n"
    "crlf\t/vol1/crlf\t20\r\n"
    "photo\t/vol1/second-photo\t20\n"
    "Mixed\t/vol1/Mixed\taBcD\n"
    "last\t/vol1/last\t20"s;

TEST_F(PlatformShareDatabase, MalformedLinesAndLaterDuplicatesAreSkipped)
{
    testsupport::writeFile(testsupport::shareDBPath(), kOddDatabase);
    const std::vector<ShareEntry> readable = {
        {"photo", "/vol1/photo", 0x05},
        {"Mixed", "/vol1/Mixed", 0xABCD},
        {"last", "/vol1/last", 0x20},
    };
    EXPECT_EQ(walkAll(), readable);
    for (const char* name :
         {"nul", "two", "four", "badhex", "toolong", "nolocation", "nostatus", "crlf"}) {
        RecordSlot slot;
        EXPECT_NE(VELKShareGet(name, &slot.record), 0) << name;
    }
    RecordSlot photo;
    ASSERT_EQ(VELKShareGet("photo", &photo.record), 0);
    EXPECT_STREQ(photo.record->location, "/vol1/photo");
}

TEST_F(PlatformShareDatabase, SetChangesOnlyItsShareLineAndKeepsTheOthersAsTheyWere)
{
    testsupport::writeFile(testsupport::shareDBPath(), kOddDatabase);
    RecordSlot slot;
    ASSERT_EQ(VELKShareGet("Mixed", &slot.record), 0);
    slot.record->status = 0x20;
    ASSERT_EQ(VELKShareSet("Mixed", slot.record, 0), 0);

    std::string expected = kOddDatabase;
    const std::string oldLine = "Mixed\t/vol1/Mixed\taBcD\n";
    expected.replace(expected.find(oldLine), oldLine.size(), "Mixed\t/vol1/Mixed\t00000020\n");
    EXPECT_EQ(databaseText(), expected + "\n");
}

// ---- Other processes ---------------------------------------------------

// Each process owns one share and checks before every store that the share
// still holds what it stored last: a store that rewrote the file from an
// older read would undo it.
TEST_F(PlatformShareDatabase, StoresFromSeveralProcessesAreNotLost)
{
    constexpr uint32_t kStoresPerProcess = 40;
    std::vector<pid_t> children;
    for (const ShareEntry& share : kSampleShares) {
        children.push_back(forkChild([&share] {
            ShareRecord* record = nullptr;
            bool intact = true;
            uint32_t expected = share.status;
            for (uint32_t round = 1; round <= kStoresPerProcess && intact; ++round) {
                intact =
                    VELKShareGet(share.name.c_str(), &record) == 0 && record->status == expected;
                if (intact) {
                    record->status = expected = round;
                    intact = VELKShareSet(share.name.c_str(), record, 0) == 0;
                }
            }
            if (record != nullptr) {
                VELKShareFree(record);
            }
            return intact;
        }));
    }
    for (pid_t child : children) {
        EXPECT_TRUE(childSucceeded(child));
    }
    for (const ShareEntry& share : kSampleShares) {
        EXPECT_EQ(testsupport::shareStatusInDB(share.name), kStoresPerProcess) << share.name;
    }
}

TEST_F(PlatformShareDatabase, ReadersNeverSeeAPartlyWrittenDatabase)
{
    const pid_t writer = forkChild([] {
        ShareRecord record{const_cast<char*>("homes"), const_cast<char*>("/vol1/homes"), 0};
        bool stored = true;
        for (uint32_t round = 0; round < 100 && stored; ++round) {
            record.status = round;
            stored = VELKShareSet("homes", &record, 0) == 0;
        }
        return stored;
    });
    int status = 0;
    size_t reads = 0;
    int failedReads = 0;
    while (waitpid(writer, &status, WNOHANG) == 0) {
        RecordSlot slot;
        failedReads += VELKShareGet("Video", &slot.record) != 0;
        failedReads += walkAll().size() != kSampleShares.size();
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(failedReads, 0);
    EXPECT_EQ(testsupport::shareStatusInDB("homes"), 99u);
}

}  // namespace
