// SPDX-License-Identifier: MIT
// Applies from many processes at once, over the host stand-in: eight writer
// processes each apply their own list fifty times while reader processes
// read the configuration file in a loop; and eight processes apply back to
// back for a minute. No reader may ever see a torn file, no process may
// crash, throw or fail an apply (none waits too long for another), the
// indexer runs of one apply must not interleave with another's, and after
// the last apply the index folder bits in the share database must match the
// stored list exactly.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/child_process.h"
#include "support/host_device.h"
#include "support/indexer_runs.h"
#include "support/json_test_helpers.h"
#include "support/sandbox_test.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::rooted;

// How the build starts a program of its own: through the emulator when it is
// cross-compiled.
#ifndef VELK_TEST_EMULATOR
#define VELK_TEST_EMULATOR ""
#endif

namespace {

constexpr bool kUnderEmulation = sizeof(VELK_TEST_EMULATOR) > 1;
constexpr int kWriters = 8;
constexpr int kAppliesPerWriter = 50;
constexpr int kReaders = 3;
constexpr uint32_t kIndexFolderBit = 0x20;
constexpr uint32_t kOtherBits = 0x05;  // never touched by an apply
// How long the writers apply back to back: long enough that every writer
// waits for the others many times. The sanitizer build, whose applies are
// the slowest on the host, takes the full minute; the plain build and an
// emulated one (some ten times slower) wait as often in a third of it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
constexpr double kBackToBackSeconds = kUnderSanitizer && !kUnderEmulation ? 60 : 20;

std::string shareName(int i)
{
    return "s" + std::to_string(i);
}

// Writer i keeps a folder of its own share and one of the next writer's, so
// that consecutive applies of different writers set and clear bits of
// shares that the other list also touches.
Json::Value writerList(int writer)
{
    Json::Value list(Json::arrayValue);
    Json::Value own = testsupport::pathEntry("/" + shareName(writer) + "/f0");
    own["name"] = "writer " + std::to_string(writer);
    list.append(own);
    list.append(testsupport::pathEntry("/" + shareName(writer + 1) + "/f1"));
    return list;
}

// Reads the file in a loop until `stopFd` reports end of file. Every read,
// of the raw text and through IndexFolderConfOpen, must give one whole
// writer list, or nothing before the first save. Reports "<reads> <torn>".
std::string readUntilStopped(int stopFd)
{
    std::vector<std::string> texts;
    std::vector<Json::Value> lists;
    for (int writer = 0; writer < kWriters; ++writer) {
        lists.push_back(writerList(writer));
        texts.push_back(lists.back().toStyledString());
    }
    long reads = 0;
    long torn = 0;
    bool sawAList = false;
    pollfd stop = {stopFd, POLLIN, 0};
    while (poll(&stop, 1, 0) == 0) {
        std::ifstream in(testsupport::confPath(), std::ios::binary);
        if (in) {
            std::ostringstream raw;
            raw << in.rdbuf();
            const bool whole = std::find(texts.begin(), texts.end(), raw.str()) != texts.end();
            torn += whole ? 0 : 1;
            sawAList = sawAList || whole;
        }
        const Json::Value read = IndexFolderConfOpen();
        const bool known = std::find(lists.begin(), lists.end(), read) != lists.end();
        const bool beforeFirstSave = !sawAList && read == Json::Value(Json::arrayValue);
        torn += known || beforeFirstSave ? 0 : 1;
        sawAList = sawAList || known;
        reads += 2;
    }
    return std::to_string(reads) + " " + std::to_string(torn);
}

class ConcurrentApplyTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        testsupport::installRecordingIndexer();
        std::vector<testsupport::ShareEntry> shares;
        for (int i = 0; i <= kWriters; ++i) {
            testsupport::makeDirs(rooted("/vol1/" + shareName(i) + "/f0"));
            testsupport::makeDirs(rooted("/vol1/" + shareName(i) + "/f1"));
            // Some bits start set, some clear: the walk must fix both.
            const uint32_t bit = i % 2 == 0 ? kIndexFolderBit : 0;
            shares.push_back({shareName(i), rooted("/vol1/" + shareName(i)), kOtherBits | bit});
        }
        shares.push_back({"photo", rooted("/vol1/photo"), kOtherBits | kIndexFolderBit});
        testsupport::writeShareDB(shares);
    }

    // The stored list is one writer's list and the bits follow it; every
    // apply's runs came whole; nothing but the list and the locks is left.
    static void expectTheLastApplyTookEffect()
    {
        const Json::Value stored = IndexFolderConfOpen();
        int last = -1;
        for (int writer = 0; writer < kWriters; ++writer) {
            last = stored == writerList(writer) ? writer : last;
        }
        ASSERT_NE(last, -1) << stored.toStyledString();
        for (int i = 0; i <= kWriters; ++i) {
            const bool holdsEntry = i == last || i == last + 1;
            EXPECT_EQ(testsupport::shareStatusInDB(shareName(i)),
                      kOtherBits | (holdsEntry ? kIndexFolderBit : 0))
                << shareName(i) << " after the last apply, of writer " << last;
        }
        EXPECT_EQ(testsupport::shareStatusInDB("photo"), kOtherBits | kIndexFolderBit);

        // Each folder's "-D" run is followed at once by its "-A" run: the runs of
        // two applies never interleave.
        const auto runs = testsupport::indexerRuns();
        ASSERT_EQ(runs.size() % 2, 0u);
        ASSERT_FALSE(runs.empty());
        for (size_t i = 0; i < runs.size(); i += 2) {
            const std::string folder = testsupport::folderOfRun(runs[i]);
            ASSERT_TRUE(IsEqualOrSubPath(folder, rooted("/vol1"))) << runs[i];
            ASSERT_EQ(std::vector<std::string>(runs.begin() + i, runs.begin() + i + 2),
                      testsupport::reindexRuns(folder))
                << "run " << i;
        }
        // No journal and no temporary file is left: only the list and the two locks.
        EXPECT_EQ(
            testsupport::listDir(testsupport::confDir()),
            (std::vector<std::string>{testsupport::kConfFileName, "index_folder.conf.apply.lock",
                                      testsupport::kConfLockName}));
    }
};

TEST_F(ConcurrentApplyTest, SerialisedAppliesLeaveTheBitsMatchingTheStoredList)
{
    testsupport::RecordingDaemon indexDaemon(testsupport::indexDaemonPidFile());
    testsupport::RecordingDaemon mediaServer(testsupport::mediaServerPidFile());

    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    std::vector<std::pair<pid_t, int>> readers;  // pid, report pipe
    for (int i = 0; i < kReaders; ++i) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t reader = testsupport::startChild([&] {
            close(stop[1]);
            close(report[0]);
            return testsupport::writeFully(report[1], readUntilStopped(stop[0])) ? 0 : 1;
        });
        close(report[1]);
        readers.emplace_back(reader, report[0]);
    }
    close(stop[0]);

    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.push_back(testsupport::startChild([&stop, writer] {
            close(stop[1]);
            const Json::Value list = writerList(writer);
            IndexFolderAction action;
            for (int i = 0; i < kAppliesPerWriter; ++i) {
                if (action.onApply(list, list) != 0) {
                    return 1;
                }
            }
            return 0;
        }));
    }
    for (size_t i = 0; i < writers.size(); ++i) {
        const int status = testsupport::waitForChild(writers[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "writer " << i << " status " << status;
    }
    close(stop[1]);  // the readers stop at the end of file
    long totalReads = 0;
    for (const auto& [reader, reportFd] : readers) {
        const std::string report = testsupport::readToEnd(reportFd);
        close(reportFd);
        const int status = testsupport::waitForChild(reader);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader status " << status;
        long reads = 0;
        long torn = -1;
        std::istringstream(report) >> reads >> torn;
        EXPECT_EQ(torn, 0) << "torn reads out of " << reads;
        EXPECT_GT(reads, 0);
        totalReads += reads;
    }
    std::cout << "applies: " << kWriters * kAppliesPerWriter << ", reads: " << totalReads << "\n";

    expectTheLastApplyTookEffect();
    EXPECT_FALSE(indexDaemon.waitForSignals(1).empty());
    EXPECT_FALSE(mediaServer.waitForSignals(1).empty());
    EXPECT_FALSE(testsupport::hasUnreapedChild());
}

// Eight processes apply back to back, each its own list and then the next
// writer's, for a fixed time: an apply waits for every other that holds the
// lock, and no wait ends in a failure.
TEST_F(ConcurrentApplyTest, BackToBackAppliesForAMinuteAllSucceed)
{
    std::vector<std::pair<pid_t, int>> writers;  // pid, report pipe
    for (int writer = 0; writer < kWriters; ++writer) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        writers.emplace_back(
            testsupport::startChild([writer, &report] {
                close(report[0]);
                using Clock = std::chrono::steady_clock;
                const auto deadline =
                    Clock::now() + std::chrono::duration<double>(kBackToBackSeconds);
                long applies = 0;
                long failed = 0;
                std::string why;  // what the first failed apply logged
                IndexFolderAction action;
                while (Clock::now() < deadline) {
                    const Json::Value list = writerList((writer + applies % 2) % kWriters);
                    testsupport::clearSyslog();
                    if (action.onApply(list, list) != 0) {
                        for (const auto& line : testsupport::syslogLines()) {
                            why += failed == 0 ? " | " + line.text : "";
                        }
                        ++failed;
                    }
                    ++applies;
                }
                const std::string counts =
                    std::to_string(applies) + " " + std::to_string(failed) + why;
                return testsupport::writeFully(report[1], counts) ? 0 : 1;
            }),
            report[0]);
        close(report[1]);
    }
    long totalApplies = 0;
    for (size_t i = 0; i < writers.size(); ++i) {
        const std::string report = testsupport::readToEnd(writers[i].second);
        close(writers[i].second);
        const int status = testsupport::waitForChild(writers[i].first);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "writer " << i << " status " << status;
        long applies = 0;
        long failed = -1;
        std::istringstream(report) >> applies >> failed;
        EXPECT_EQ(failed, 0) << "writer " << i << ": failed applies out of " << applies
                             << "; the first logged: " << report;
        EXPECT_GT(applies, 0) << "writer " << i;
        totalApplies += applies;
    }
    std::cout << "applies in " << kBackToBackSeconds << " s: " << totalApplies << "\n";
    // A worker whose caller has waited the bounded wait since its own steps
    // gives the role up and leaves the steps handed to it owed (481); with
    // applies back to back for longer than that wait it happens, and a
    // recovery finishes them.
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    expectTheLastApplyTookEffect();
    EXPECT_FALSE(testsupport::hasUnreapedChild());
}

}  // namespace
