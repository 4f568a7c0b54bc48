// The host stand-in's share service over its real database file in the
// sandbox: look-up by name, the walk, stores, and the bin path of a location.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/velk_platform.h"
#include "support/host_device.h"
#include "support/test_support.h"

namespace {

using testsupport::ShareEntry;
using namespace std::string_literals;

// A record pointer as the callers keep it: released at the end if non-null.
struct RecordSlot {
    ShareRecord* record = nullptr;
    RecordSlot() = default;
    RecordSlot(const RecordSlot&) = delete;
    RecordSlot& operator=(const RecordSlot&) = delete;
    ~RecordSlot()
    {
        if (record != nullptr) {
            VELKShareFree(record);
        }
    }
};

ShareEntry entryOf(const ShareRecord& record)
{
    return ShareEntry{record.name, record.location, record.status};
}

// The whole walk, opened, stepped to its end and closed as the callers do.
std::vector<ShareEntry> walkAll()
{
    std::vector<ShareEntry> walked;
    ShareDB* db = VELKShareDBOpen();
    if (db == nullptr) {
        ADD_FAILURE() << "VELKShareDBOpen failed with code " << DORVUErrGet();
        return walked;
    }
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

const std::vector<ShareEntry> kShares = {
    {"photo", "/vol1/photo", 0x05},       {"music", "/vol1/music", 0x25},
    {"my share", "/vol2/my share", 0x00}, {"homes", "/vol1/homes", 0xFFFFFFFF},
    {"Video", "/vol2/Video", 0x20},
};

class PlatformShareService : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetSandbox();
        testsupport::writeShareDB(kShares);
    }
};

// ---- VELKShareGet --------------------------------------------------------

TEST_F(PlatformShareService, GetGivesTheRecordOfTheNamedShare)
{
    for (const ShareEntry& share : kShares) {
        SCOPED_TRACE(share.name);
        RecordSlot slot;
        ASSERT_EQ(VELKShareGet(share.name.c_str(), &slot.record), 0);
        ASSERT_NE(slot.record, nullptr);
        EXPECT_EQ(entryOf(*slot.record), share);
    }
}

TEST_F(PlatformShareService, GetMatchesTheWholeNameByteForByte)
{
    for (const char* name : {"Photo", "PHOTO", "phot", "photos", "video", "my", "", "photo "}) {
        SCOPED_TRACE(std::string("[") + name + "]");
        RecordSlot slot;
        EXPECT_NE(VELKShareGet(name, &slot.record), 0);
        EXPECT_EQ(DORVUErrGet(), ENOENT);
        EXPECT_EQ(slot.record, nullptr);
    }
}

TEST_F(PlatformShareService, GetReusesOrReleasesTheRecordThePointerHolds)
{
    // Every record handed out and dropped here would show as a leak under ASan.
    RecordSlot slot;
    ASSERT_EQ(VELKShareGet("photo", &slot.record), 0);
    ASSERT_EQ(VELKShareGet("music", &slot.record), 0);
    EXPECT_EQ(entryOf(*slot.record), kShares[1]);

    // The name may be the record's own, which the call replaces.
    ASSERT_EQ(VELKShareGet(slot.record->name, &slot.record), 0);
    EXPECT_EQ(entryOf(*slot.record), kShares[1]);

    EXPECT_NE(VELKShareGet("unknown", &slot.record), 0);
    EXPECT_EQ(slot.record, nullptr);
    ASSERT_EQ(VELKShareGet("homes", &slot.record), 0);
    EXPECT_EQ(entryOf(*slot.record), kShares[3]);
}

TEST_F(PlatformShareService, GetFailsWithoutADatabase)
{
    testsupport::removeTree(testsupport::shareDBPath());
    RecordSlot slot;
    EXPECT_NE(VELKShareGet("photo", &slot.record), 0);
    EXPECT_EQ(DORVUErrGet(), ENOENT);
    EXPECT_EQ(slot.record, nullptr);
}

// ---- The walk ------------------------------------------------------------

TEST_F(PlatformShareService, WalkGivesEveryShareOnceInFileOrder)
{
    EXPECT_EQ(walkAll(), kShares);
}

TEST_F(PlatformShareService, WalkEndsWithTheLastRecordLeftForTheCaller)
{
    ShareDB* db = VELKShareDBOpen();
    ASSERT_NE(db, nullptr);
    RecordSlot slot;
    for (size_t step = 0; step < kShares.size(); ++step) {
        ASSERT_EQ(VELKShareDBCursorGet(db, &slot.record), 0);
    }
    EXPECT_NE(VELKShareDBCursorGet(db, &slot.record), 0);
    EXPECT_NE(VELKShareDBCursorGet(db, &slot.record), 0);
    VELKShareDBClose(db);
    ASSERT_NE(slot.record, nullptr);
    EXPECT_EQ(entryOf(*slot.record), kShares.back());
}

TEST_F(PlatformShareService, WalkOfAnEmptyDatabaseEndsAtOnce)
{
    testsupport::writeShareDB({});
    EXPECT_TRUE(walkAll().empty());
}

TEST_F(PlatformShareService, OpenWithoutADatabaseFailsWithACode)
{
    testsupport::removeTree(testsupport::shareDBPath());
    EXPECT_EQ(VELKShareDBOpen(), nullptr);
    EXPECT_EQ(DORVUErrGet(), ENOENT);
}

TEST_F(PlatformShareService, StoresDuringAWalkNeitherDisturbNorShowInIt)
{
    ShareDB* db = VELKShareDBOpen();
    ASSERT_NE(db, nullptr);
    RecordSlot slot;
    std::vector<ShareEntry> walked;
    ASSERT_EQ(VELKShareDBCursorGet(db, &slot.record), 0);
    walked.push_back(entryOf(*slot.record));

    // Change every share, the ones still ahead of the walk included.
    for (const ShareEntry& share : kShares) {
        RecordSlot changed;
        ASSERT_EQ(VELKShareGet(share.name.c_str(), &changed.record), 0);
        changed.record->status ^= SHARE_STATUS_INDEX_FOLDER;
        ASSERT_EQ(VELKShareSet(changed.record->name, changed.record, 0), 0);
    }
    while (VELKShareDBCursorGet(db, &slot.record) == 0) {
        walked.push_back(entryOf(*slot.record));
    }
    VELKShareDBClose(db);

    EXPECT_EQ(walked, kShares);
    for (const ShareEntry& share : kShares) {
        EXPECT_EQ(testsupport::shareStatusInDB(share.name),
                  share.status ^ SHARE_STATUS_INDEX_FOLDER)
            << share.name;
    }
}

TEST_F(PlatformShareService, StoringEachRecordOfTheWalkChangesEveryShare)
{
    ShareDB* db = VELKShareDBOpen();
    ASSERT_NE(db, nullptr);
    RecordSlot slot;
    while (VELKShareDBCursorGet(db, &slot.record) == 0) {
        slot.record->status |= SHARE_STATUS_INDEX_FOLDER;
        ASSERT_EQ(VELKShareSet(slot.record->name, slot.record, 0), 0) << slot.record->name;
    }
    VELKShareDBClose(db);

    std::vector<ShareEntry> expected = kShares;
    for (ShareEntry& share : expected) {
        share.status |= SHARE_STATUS_INDEX_FOLDER;
    }
    EXPECT_EQ(testsupport::readShareDB(), expected);
    EXPECT_EQ(walkAll(), expected);
}

// ---- VELKShareSet --------------------------------------------------------

TEST_F(PlatformShareService, SetRewritesTheDatabaseWholeAndLeavesNoTemporaryFile)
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

TEST_F(PlatformShareService, SetOfAnUnknownShareFailsAndChangesNothing)
{
    const std::string before = databaseText();
    ShareRecord record{const_cast<char*>("nosuch"), const_cast<char*>("/vol1/nosuch"), 0x20};
    EXPECT_LT(VELKShareSet("nosuch", &record, 0), 0);
    EXPECT_EQ(DORVUErrGet(), ENOENT);
    EXPECT_EQ(databaseText(), before);
}

TEST_F(PlatformShareService, SetRefusesWhatALineCannotHold)
{
    struct Case {
        const char* name;
        const char* location;
    };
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
        EXPECT_EQ(databaseText(), before);
    }
}

TEST_F(PlatformShareService, SetFailsWithoutADatabase)
{
    testsupport::removeTree(testsupport::shareDBPath());
    ShareRecord record{const_cast<char*>("photo"), const_cast<char*>("/vol1/photo"), 0x20};
    EXPECT_LT(VELKShareSet("photo", &record, 0), 0);
    EXPECT_EQ(DORVUErrGet(), ENOENT);
    EXPECT_FALSE(testsupport::pathExists(testsupport::shareDBPath()));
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

TEST_F(PlatformShareService, MalformedLinesAndLaterDuplicatesAreSkipped)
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

TEST_F(PlatformShareService, SetChangesOnlyItsShareLineAndKeepsTheOthersAsTheyWere)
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

// Runs body in a forked child; the child's exit status tells whether it held.
pid_t forkChild(const std::function<bool()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        _exit(body() ? 0 : 1);
    }
    return child;
}

bool childSucceeded(pid_t child)
{
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Each process owns one share and checks before every store that the share
// still holds what it stored last: a store that rewrote the file from an
// older read would undo it.
TEST_F(PlatformShareService, StoresFromSeveralProcessesAreNotLost)
{
    constexpr uint32_t kStoresPerProcess = 40;
    std::vector<pid_t> children;
    for (const ShareEntry& share : kShares) {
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
    for (const ShareEntry& share : kShares) {
        EXPECT_EQ(testsupport::shareStatusInDB(share.name), kStoresPerProcess) << share.name;
    }
}

TEST_F(PlatformShareService, ReadersNeverSeeAPartlyWrittenDatabase)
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
        failedReads += walkAll().size() != kShares.size();
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(failedReads, 0);
    EXPECT_EQ(testsupport::shareStatusInDB("homes"), 99u);
}

// ---- VELKShareBinPathGet ---------------------------------------------------

class PlatformShareBinPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetSandbox();
        testsupport::writeShareDB({
            {"photo", "/vol1/photo", 0},
            {"media", "/vol1/media", 0},
            {"outer", "/vol3/outer", 0},
            {"inner", "/vol3/outer/inner", 0},
            {"top", "/top", 0},
            {"slashed", "/vol4/slashed/", 0},
            {"relative", "vol5/relative", 0},
            {"sandboxed", testsupport::rooted("/volume1/sandboxed"), 0},
        });
    }

    // The callers' way: a zeroed buffer of 4096 bytes.
    static int binPathOf(const std::string& location, std::string& binPath)
    {
        char buffer[4096] = {};
        const int result = VELKShareBinPathGet(location.c_str(), buffer, sizeof buffer);
        binPath = buffer;
        return result;
    }
};

TEST_F(PlatformShareBinPath, IsTheParentOfTheDeepestShareThatExplainsTheLocation)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/vol1/photo", "/vol1"},
        {"/vol1/photo/2024/summer", "/vol1"},
        {"/vol1/media/photo", "/vol1"},
        {"/vol1/photo/", "/vol1"},
        {"/vol3/outer", "/vol3"},
        {"/vol3/outer/other", "/vol3"},
        {"/vol3/outer/inner", "/vol3/outer"},
        {"/vol3/outer/inner/deep/er", "/vol3/outer"},
        {"/top/folder", ""},
        {"/vol4/slashed/folder", "/vol4"},
        {testsupport::rooted("/volume1/sandboxed/folder"), testsupport::rooted("/volume1")},
    };
    for (const auto& [location, expected] : cases) {
        SCOPED_TRACE(location);
        std::string binPath = "unset";
        EXPECT_EQ(binPathOf(location, binPath), 0);
        EXPECT_EQ(binPath, expected);
    }
}

TEST_F(PlatformShareBinPath, FailsForALocationThatNoShareExplains)
{
    const std::pair<std::string, int> cases[] = {
        {"/vol1/photos", ENOENT},         {"/vol1/phot", ENOENT},   {"/vol1", ENOENT},
        {"/vol9/photo", ENOENT},          {"/vol1//photo", ENOENT}, {"/", ENOENT},
        {"/vol5/relative", ENOENT},       {"vol1/photo", EINVAL},   {"", EINVAL},
        {"vol5/relative/folder", EINVAL},
    };
    for (const auto& [location, code] : cases) {
        SCOPED_TRACE(location);
        std::string binPath = "unset";
        EXPECT_LT(binPathOf(location, binPath), 0);
        EXPECT_EQ(DORVUErrGet(), code);
        EXPECT_EQ(binPath, "");
    }
}

TEST_F(PlatformShareBinPath, FailsWhenTheBufferCannotHoldThePathAndItsNul)
{
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_LT(VELKShareBinPathGet("/vol1/photo", buffer, 5), 0);
    EXPECT_EQ(DORVUErrGet(), ERANGE);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "xxxxxxxx");

    ASSERT_EQ(VELKShareBinPathGet("/vol1/photo", buffer, 6), 0);
    EXPECT_STREQ(buffer, "/vol1");

    char empty[1] = {'x'};
    ASSERT_EQ(VELKShareBinPathGet("/top", empty, 1), 0);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_LT(VELKShareBinPathGet("/top", empty, 0), 0);
    EXPECT_EQ(DORVUErrGet(), EINVAL);
}

TEST_F(PlatformShareBinPath, FailsWithoutADatabase)
{
    testsupport::removeTree(testsupport::shareDBPath());
    std::string binPath;
    EXPECT_LT(binPathOf("/vol1/photo", binPath), 0);
    EXPECT_EQ(DORVUErrGet(), ENOENT);
}

}  // namespace
