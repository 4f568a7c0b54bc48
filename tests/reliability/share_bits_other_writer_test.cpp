// SPDX-License-Identifier: MIT
// What only the share service can close: another writer of a share's other
// status bits. The library fetches a share's record right before it stores
// it, with only bit 0x20 changed and nothing in between; the service has no
// compare-and-store, so a change that another process makes between that
// fetch and that store is lost. Over the host stand-in, a second process
// toggles bit 0x4 of the share "docs", whose bit 0x20 every apply flips,
// each toggle whole under the stand-in's own store lock, and before each
// toggle sees whether its last change is still there.
//   - Toggled only while an apply is in one of its indexer runs (before the
//     walk of its bit step, or after its store), no change is lost, and bit
//     0x20 follows the list after every apply.
//   - Toggled freely during N applies, bit 0x20 still follows the list after
//     every apply; the changes lost in the fetch-to-store window are counted
//     and printed: a measurement, not a pass/fail threshold.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply_device.h"
#include "process_group.h"
#include "support/child_process.h"
#include "support/host_device.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using namespace applyproof;
using testsupport::rooted;
using testsupport::ShareEntry;

namespace {

constexpr uint32_t kOtherWritersBit = 0x04;
constexpr uint32_t kOtherBits = 0x01;
constexpr int kSequencedApplies = 30;
constexpr int kRacedApplies = 500;
// The free writer stops at this many toggles if the applies have not ended
// first.
constexpr long kMostToggles = 1000000;

std::string storeLockPath()
{
    return rooted("/var/lib/velk/shares.db.lock");
}

// What the other writer knows, kept in a file so that a writer of one
// toggle (a program the indexer tool runs) carries on from the last.
std::string writerStatePath()
{
    return rooted("/var/lib/velk/other-writer.state");
}

struct WriterState {
    long toggles = 0;
    long lost = 0;
    uint32_t lastWritten = 0;  // bit 0x4 as the writer last stored it
};

WriterState readWriterState()
{
    WriterState state;
    if (testsupport::pathExists(writerStatePath())) {
        std::istringstream(testsupport::readFile(writerStatePath())) >> state.toggles >>
            state.lost >> state.lastWritten;
    }
    return state;
}

void writeWriterState(const WriterState& state)
{
    testsupport::writeFile(writerStatePath(), std::to_string(state.toggles) + " " +
                                                  std::to_string(state.lost) + " " +
                                                  std::to_string(state.lastWritten) + "\n");
}

// The stand-in's store lock, held as its own stores hold it.
class StoreLock {
public:
    StoreLock() : fd_(open(storeLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd_ < 0) {
            throw std::runtime_error("cannot open " + storeLockPath());
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(fd_);
                throw std::runtime_error("cannot lock " + storeLockPath());
            }
        }
    }
    ~StoreLock() { close(fd_); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_;
};

ShareEntry& docsIn(std::vector<ShareEntry>& shares)
{
    for (ShareEntry& share : shares) {
        if (share.name == "docs") {
            return share;
        }
    }
    throw std::runtime_error("no share docs");
}

// One whole read-modify-write of the other writer under the store lock:
// counts its last change lost when bit 0x4 is no longer as it stored it,
// then toggles the bit (or, with `toggle` false, only looks).
void writeAsTheOtherWriter(bool toggle)
{
    const StoreLock lock;
    WriterState state = readWriterState();
    std::vector<ShareEntry> shares = testsupport::readShareDB();
    ShareEntry& docs = docsIn(shares);
    if ((docs.status & kOtherWritersBit) != state.lastWritten) {
        ++state.lost;
    }
    if (toggle) {
        docs.status ^= kOtherWritersBit;
        state.lastWritten = docs.status & kOtherWritersBit;
        ++state.toggles;
        testsupport::writeShareDB(shares);
    } else {
        state.lastWritten = docs.status & kOtherWritersBit;
    }
    writeWriterState(state);
}

// ---- This program as the other writer, run by the indexer tool ---------

const char kToggleVariable[] = "VELK_PROOF_TOGGLE_OTHER_BIT";

// Run again by the indexer tool with the variable set, this program toggles
// the bit once and ends, before any test runs.
bool toggleAsIndexerRunIfAsked()
{
    if (getenv(kToggleVariable) == nullptr) {
        return false;
    }
    try {
        writeAsTheOtherWriter(true);
    } catch (...) {
        _exit(1);
    }
    _exit(0);
}

[[maybe_unused]] const bool kRanAsIndexerRun = toggleAsIndexerRunIfAsked();

// The tool's run fails when the toggle does, so the test sees it.
std::string toggleCommand()
{
    return std::string(kToggleVariable) + "=1 " + thisProgramCommand() + " || exit 1";
}

// ---- The device --------------------------------------------------------

// Every apply flips the bit of "docs": the first list holds an entry in it,
// the second none. Both hold one in "films", so that each apply has
// deleted folders (run before the walk of its bit step) and added ones
// (run after its store).
struct Move {
    Json::Value list;
    Json::Value changed;
    bool docsHoldsAnEntry;
};

Json::Value entries(std::initializer_list<const char*> paths)
{
    Json::Value list(Json::arrayValue);
    for (const char* path : paths) {
        list.append(folderEntry(path, "bits"));
    }
    return list;
}

Move moveNumber(int apply)
{
    if (apply % 2 == 0) {
        return {entries({"/films/f1", "/docs/a"}), entries({"/films/f1", "/docs/a"}), true};
    }
    return {entries({"/films/f2"}), entries({"/films/f2"}), false};
}

class OtherWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetSandbox();
        layOutShares({{"docs", shareLocation("docs"), kOtherBits},
                      {"films", shareLocation("films"), kOtherBits}},
                     {"/docs/a", "/films/f1", "/films/f2"});
        writeStoredFile(entries({"/films/f2"}));
        writeWriterState(WriterState());
    }

    // Applies move `apply` and checks that bit 0x20 of "docs" follows it.
    static void applyAndCheckBit(int apply)
    {
        const Move move = moveNumber(apply);
        IndexFolderAction action;
        ASSERT_EQ(action.onApply(move.list, move.changed), 0) << "apply " << apply;
        const uint32_t status = testsupport::shareStatusInDB("docs");
        EXPECT_EQ((status & kIndexFolderBit) != 0, move.docsHoldsAnEntry)
            << "apply " << apply << ": status 0x" << std::hex << status;
        EXPECT_EQ(status & kOtherBits, kOtherBits) << "apply " << apply;
    }
};

TEST_F(OtherWriterTest, NoChangeIsLostOutsideTheFetchToStoreWindow)
{
    ASSERT_FALSE(thisProgramCommand().empty());
    installIndexerActingAtEveryRun("", toggleCommand());
    for (int apply = 0; apply < kSequencedApplies; ++apply) {
        applyAndCheckBit(apply);
    }
    writeAsTheOtherWriter(false);
    const WriterState state = readWriterState();
    // One toggle a run, in every run of every apply: some before the walk,
    // some after the store.
    const std::vector<std::string> runs = testsupport::indexerRuns();
    EXPECT_EQ(state.toggles, static_cast<long>(runs.size()));
    EXPECT_EQ(runs.size(), static_cast<size_t>(kSequencedApplies) * 6);
    EXPECT_EQ(state.lost, 0) << "of " << state.toggles << " changes";
    EXPECT_EQ(testsupport::shareStatusInDB("docs") & kOtherWritersBit, state.lastWritten);
}

TEST_F(OtherWriterTest, ChangesLostInTheFetchToStoreWindowAreCounted)
{
    testsupport::installRecordingIndexer();
    int stop[2];
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    const pid_t writer = testsupport::startChild([stop] {
        // Only the parent may hold the write end: its close is the stop.
        close(stop[1]);
        const int stopFd = stop[0];
        long toggles = 0;
        while (toggles < kMostToggles && !stopAsked(stopFd)) {
            writeAsTheOtherWriter(true);
            ++toggles;
            // Lets the applies have the lock and a core; the figure is what
            // this pace of changes meets.
            usleep(100);
        }
        return 0;
    });
    close(stop[0]);
    for (int apply = 0; apply < kRacedApplies; ++apply) {
        applyAndCheckBit(apply);
    }
    close(stop[1]);
    EXPECT_TRUE(testsupport::exitedWith(testsupport::waitForChild(writer), 0));
    writeAsTheOtherWriter(false);
    const WriterState state = readWriterState();
    ASSERT_GT(state.toggles, 0L) << "the other writer changed nothing";
    // At most one change can be lost per store of the share: one a apply.
    EXPECT_LE(state.lost, static_cast<long>(kRacedApplies));

    RecordProperty("applies", kRacedApplies);
    RecordProperty("storesOfTheShare", kRacedApplies);
    RecordProperty("otherWritersChanges", std::to_string(state.toggles));
    RecordProperty("otherWritersChangesLost", std::to_string(state.lost));
    std::cout << "[ measured ] " << kRacedApplies << " applies, each storing the share once, "
              << "against " << state.toggles
              << " changes of bit 0x4 by another process: " << state.lost << " of them lost\n";
}

}  // namespace
