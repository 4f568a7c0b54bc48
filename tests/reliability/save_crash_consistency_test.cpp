// SPDX-License-Identifier: MIT
// Crash consistency of the configuration file: a child process saves two
// different lists in turn, as fast as it can, and is killed with SIGKILL at
// a random moment, hundreds of times. After every kill the file must hold
// exactly one of the two lists, byte for byte (never an empty, partial or
// unparsable text), and at most the one fixed temporary file may be left
// beside it.
#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/child_process.h"
#include "reliability_json.h"
#include "support/fake_platform_test.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::confDir;
using testsupport::confPath;
using testsupport::kConfFileName;
using testsupport::kConfLockName;
using testsupport::kConfTempName;

namespace {

constexpr int kKills = 250;

class SaveCrashConsistencyTest : public testsupport::FakePlatformTest {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        lists_[0] = reliability::folderList("docs", 40, "first");
        lists_[1] = reliability::folderList("docs", 70, "second");
        for (int i = 0; i < 2; ++i) {
            texts_[i] = lists_[i].toStyledString();
        }
    }

    // Which list the file holds: 0, 1, or -1 for anything else (also none).
    int storedList() const
    {
        if (!testsupport::pathExists(confPath())) {
            return -1;
        }
        const std::string text = testsupport::readFile(confPath());
        return text == texts_[0] ? 0 : text == texts_[1] ? 1 : -1;
    }

    // Starts a child that saves the other list, then this one, and so on,
    // writing "R" once it runs and the index of each list it has saved.
    pid_t startSaver(int stored, int reportFd)
    {
        return testsupport::startChild([this, stored, reportFd] {
            fakeplatform::reset();  // the child's own event log stays small
            if (!testsupport::writeFully(reportFd, "R")) {
                return 1;
            }
            for (int next = 1 - stored;; next = 1 - next) {
                if (IndexFolderConfSave(lists_[next]) != 0 ||
                    !testsupport::writeFully(reportFd, std::to_string(next))) {
                    return 2;
                }
                fakeplatform::reset();
            }
        });
    }

    // The duration of one save, to spread the kills over a few saves.
    std::chrono::microseconds saveDuration()
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) {
            IndexFolderConfSave(lists_[i % 2]);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return std::chrono::duration_cast<std::chrono::microseconds>(elapsed) / 10;
    }

    Json::Value lists_[2];
    std::string texts_[2];
};

TEST_F(SaveCrashConsistencyTest, EveryKillLeavesExactlyOneWholeList)
{
    const auto spread = std::max<std::chrono::microseconds::rep>(3 * saveDuration().count(), 100);
    ASSERT_EQ(IndexFolderConfSave(lists_[0]), 0);
    std::mt19937 random(20240601);
    std::uniform_int_distribution<long> delay(0, spread);

    int stored = 0;
    int killsDuringASave = 0;
    int completedSaves = 0;
    std::set<int> seen;
    for (int kill = 0; kill < kKills; ++kill) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t saver = startSaver(stored, report[1]);
        close(report[1]);
        char ready = 0;
        ASSERT_EQ(read(report[0], &ready, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ASSERT_EQ(::kill(saver, SIGKILL), 0);
        const int status = testsupport::waitForChild(saver);
        const std::string saved = testsupport::readToEnd(report[0]);
        close(report[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the saver ended by itself: status " << status;

        const int now = storedList();
        ASSERT_NE(now, -1) << "kill " << kill << " left no whole list: "
                           << reliability::describePath(confPath()).toStyledString().substr(0, 300);
        ASSERT_EQ(IndexFolderConfOpen(), lists_[now]);
        completedSaves += static_cast<int>(saved.size());

        const auto names = testsupport::listDir(confDir());
        const std::set<std::string> allowed = {kConfFileName, kConfLockName, kConfTempName};
        for (const auto& name : names) {
            ASSERT_EQ(allowed.count(name), 1u) << "stray file " << name << " after kill " << kill;
        }
        killsDuringASave += testsupport::pathExists(testsupport::confTempPath());
        seen.insert(now);
        stored = now;
    }

    RecordProperty("kills", kKills);
    RecordProperty("killsDuringASave", killsDuringASave);
    std::cout << "kills survived: " << kKills << ", of them during a save: " << killsDuringASave
              << "; saves completed between kills: " << completedSaves << "\n";
    // The kills landed both between saves and inside them.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GT(killsDuringASave, 0);

    // The next save takes the place of a leftover temporary file.
    ASSERT_EQ(IndexFolderConfSave(lists_[1]), 0);
    EXPECT_EQ(testsupport::listDir(confDir()),
              (std::vector<std::string>{kConfFileName, kConfLockName}));
    EXPECT_FALSE(testsupport::hasUnreapedChild());
}

}  // namespace
