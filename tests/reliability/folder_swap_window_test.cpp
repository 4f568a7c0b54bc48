// SPDX-License-Identifier: MIT
// What only the indexer can close: a folder swapped for a link that leads
// out of the shares after the library's last check of it and before the
// indexer opens the path itself. Over the host stand-in, the share "docs"
// holds the folder "a", which is in turn a real directory and a link to the
// sandbox's /etc (standing for the device's). The recording indexer tool
// also notes the real path it finds for the path it is given, first thing
// when it starts.
//   - A folder that leads out when its run is decided is never handed over:
//     swapped by the run before its "-D" (another folder's), or between its
//     "-D" and its "-A".
//   - Against a process that swaps the folder and the link back and forth
//     during N applies: an entry that leads out when its apply checks it is
//     dropped, named once (490) and given no run of that apply; every run
//     names the folder's own disk path. How many runs still found the path
//     leading out when they started is counted and printed: the window that
//     the check right before each run narrows and only the indexer, opening
//     with O_NOFOLLOW / O_DIRECTORY, can close. A measurement, not a
//     pass/fail threshold.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply/apply_plan.h"
#include "apply_device.h"
#include "process_group.h"
#include "support/child_process.h"
#include "support/host_device.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using namespace applyproof;
using testsupport::rooted;

namespace {

constexpr int kRacedApplies = 500;
// The swapper stops at this many swaps if the applies have not ended first.
constexpr long kMostSwaps = 2000000;

std::string folderA()
{
    return diskPathOf("/docs/a");
}

// Where the link leads: the sandbox's /etc.
std::string outsidePlace()
{
    return rooted("/etc");
}

std::string realPathOf(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    const std::string resolved = real != nullptr ? real : "<none>";
    free(real);
    return resolved;
}

bool startsWithFolder(const std::string& path, const std::string& folder)
{
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string seenLogPath()
{
    return rooted("/var/lib/velk/indexer.seen");
}

// Shell commands that note "<option> <real path>" for this run, or
// "<option> <none>" when the path leads nowhere.
std::string noteRealPath()
{
    return "seen=$(cd -P \"$2\" 2>/dev/null && pwd -P) || seen='<none>'\n"
           "printf '%s %s\\n' \"$1\" \"$seen\" >> " +
           shellQuoted(seenLogPath());
}

// One run as the tool saw it when it started.
struct SeenRun {
    std::string option;
    std::string realPath;
};

std::vector<SeenRun> seenRuns()
{
    std::vector<SeenRun> runs;
    if (!testsupport::pathExists(seenLogPath())) {
        return runs;
    }
    const std::string text = testsupport::readFile(seenLogPath());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        const size_t space = line.find(' ');
        runs.push_back({line.substr(0, space),
                        space == std::string::npos ? std::string() : line.substr(space + 1)});
        start = end + 1;
    }
    return runs;
}

// The runs that found their path leading to the outside place.
int runsLeadingOut(const std::vector<SeenRun>& runs)
{
    const std::string outside = realPathOf(outsidePlace());
    int count = 0;
    for (const SeenRun& run : runs) {
        count += startsWithFolder(run.realPath, outside) ? 1 : 0;
    }
    return count;
}

// The plan set /docs/a of this list aside because it leads out.
bool setAsideOutside(const ApplyPlan& plan, CallerList list)
{
    for (const SetAsideEntry& aside : plan.setAside) {
        if (aside.list == list && aside.state == FolderState::OutsideShares &&
            aside.entry["path"].asString() == "/docs/a") {
            return true;
        }
    }
    return false;
}

int countLinesStartingWith(const std::string& prefix)
{
    int count = 0;
    for (const std::string& text : testsupport::syslogTexts()) {
        count += text.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

Json::Value listOf(std::initializer_list<const char*> paths)
{
    Json::Value list(Json::arrayValue);
    for (const char* path : paths) {
        list.append(folderEntry(path, "swap"));
    }
    return list;
}

class FolderSwapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetSandbox();
        layOutShares({{"docs", shareLocation("docs"), 0}}, {"/docs/a", "/docs/b"});
        testsupport::makeDirs(outsidePlace() + "/ssl");
        testsupport::clearSyslog();
    }

    // The folder "a" becomes a link to the outside place.
    static std::string swapCommand()
    {
        return "rmdir " + shellQuoted(folderA()) + " && ln -s " + shellQuoted(outsidePlace()) +
               " " + shellQuoted(folderA());
    }
};

// ---- Swapped at a fixed point ------------------------------------------

struct FixedSwap {
    const char* name;
    const char* option;     // the run after which the tool swaps "a"
    const char* sharePath;  // of that run
    // What the indexer is handed, in order.
    std::vector<std::string> runs;
};

void PrintTo(const FixedSwap& swap, std::ostream* out)
{
    *out << swap.name;
}

std::vector<FixedSwap> fixedSwaps()
{
    return {
        // "b" runs before "a" (list order): "a" leads out when its "-D" is
        // decided.
        {"BeforeItsForgetRun", "-A", "/docs/b", {forgetRun("/docs/b"), addRun("/docs/b")}},
        {"BetweenItsForgetAndAddRuns",
         "-D",
         "/docs/a",
         {forgetRun("/docs/b"), addRun("/docs/b"), forgetRun("/docs/a")}},
    };
}

class FixedSwapTest : public FolderSwapTest, public ::testing::WithParamInterface<FixedSwap> {};

TEST_P(FixedSwapTest, AFolderLeadingOutWhenItsRunIsDecidedIsNeverHandedOver)
{
    const FixedSwap& swap = GetParam();
    installIndexerActingAtEveryRun(
        noteRealPath(), "if [ \"$1\" = " + std::string(swap.option) +
                            " ] && [ \"$2\" = " + shellQuoted(diskPathOf(swap.sharePath)) +
                            " ]; then " + swapCommand() + "; fi");
    const Json::Value list = listOf({"/docs/b", "/docs/a"});
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(list, list), 0);

    EXPECT_EQ(testsupport::indexerRuns(), swap.runs);
    EXPECT_EQ(runsLeadingOut(seenRuns()), 0);
    // Not run, said so, and still owed: the next apply or a recovery tries
    // again, with the same check.
    EXPECT_EQ(countLinesStartingWith("indexutils:488 /docs/a is no longer the folder"), 1);
    EXPECT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/docs/a", 1}}));
}

INSTANTIATE_TEST_SUITE_P(Swaps, FixedSwapTest, ::testing::ValuesIn(fixedSwaps()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Swapped back and forth --------------------------------------------

// Exchanges the folder and the link, atomically where the file system can
// (the path is always one or the other), else by two renames through a
// third name (the path is briefly missing).
bool exchange(const std::string& path, const std::string& other, const std::string& spare)
{
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    return rename(path.c_str(), spare.c_str()) == 0 && rename(other.c_str(), path.c_str()) == 0 &&
           rename(spare.c_str(), other.c_str()) == 0;
}

// Swaps "a" until the parent closes its end of the `stop` pipe (or
// kMostSwaps); reports how many swaps it made through `report`.
pid_t startSwapper(const int (&stop)[2], const int (&report)[2])
{
    const int stopFd = stop[0];
    const int reportFd = report[1];
    const int parentEnds[2] = {stop[1], report[0]};
    return testsupport::startChild([stopFd, reportFd, parentEnds] {
        // Only the parent may hold these: the close of the first is the stop.
        close(parentEnds[0]);
        close(parentEnds[1]);
        const std::string other = folderA() + ".other";
        const std::string spare = folderA() + ".spare";
        long swaps = 0;
        while (swaps < kMostSwaps && !stopAsked(stopFd)) {
            if (!exchange(folderA(), other, spare)) {
                break;
            }
            ++swaps;
            // Leaves the applier a core on a small machine; the figure does
            // not depend on how often the swap comes, only on whether it
            // comes at all within the window.
            usleep(20);
        }
        return testsupport::writeFully(reportFd, std::to_string(swaps)) ? 0 : 98;
    });
}

TEST_F(FolderSwapTest, RunsThatFindThePathLeadingOutAreCountedAgainstASwapper)
{
    installIndexerActingAtEveryRun(noteRealPath(), "");
    ASSERT_EQ(symlink(outsidePlace().c_str(), (folderA() + ".other").c_str()), 0);
    int stop[2];
    int report[2];
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t swapper = startSwapper(stop, report);
    close(stop[0]);
    close(report[1]);

    const Json::Value list = listOf({"/docs/a"});
    int foundOutside = 0;
    int checksDisagreed = 0;
    for (int apply = 0; apply < kRacedApplies; ++apply) {
        testsupport::clearSyslog();
        IndexFolderAction action;
        ApplyPlan plan;
        const ApplyOutcome outcome = applyIndexFolders(action, Json::Value(list), Json::Value(list),
                                                       &plan, nullptr, ApplyTelling::Everything);
        ASSERT_EQ(outcome.result, 0) << "apply " << apply;
        // The new list and the changed entries are checked one after the
        // other: in a race the two checks may disagree.
        const bool newLeadsOut = setAsideOutside(plan, CallerList::NewList);
        const bool changedLeadsOut = setAsideOutside(plan, CallerList::ChangedEntries);
        foundOutside += newLeadsOut || changedLeadsOut ? 1 : 0;
        checksDisagreed += newLeadsOut != changedLeadsOut ? 1 : 0;
        // Named once when a check found it leading out, never otherwise.
        EXPECT_EQ(countLinesStartingWith("indexutils:490 /docs/a is set aside"),
                  newLeadsOut || changedLeadsOut ? 1 : 0)
            << "apply " << apply;
        // Found leading out, the entry has no step of this apply's own for
        // that list: not forgotten as deleted, not reindexed as changed.
        for (const AccountedStep& step : outcome.steps.carriedOut) {
            if (step.owedEarlier || outcome.steps.pathOf(step, action) != "/docs/a") {
                continue;
            }
            const bool ofTheNewList = step.kind == StepKind::Deleted;
            EXPECT_FALSE(ofTheNewList ? newLeadsOut : changedLeadsOut)
                << "apply " << apply << " queued runs for /docs/a found outside";
        }
        if (newLeadsOut) {
            EXPECT_EQ(readStoredFile().list, Json::Value(Json::arrayValue)) << "apply " << apply;
        }
    }
    close(stop[1]);
    const std::string swaps = testsupport::readToEnd(report[0]);
    close(report[0]);
    EXPECT_TRUE(testsupport::exitedWith(testsupport::waitForChild(swapper), 0));

    // Every run is handed the folder's own disk path, whatever it leads to.
    const std::vector<std::string> runs = testsupport::indexerRuns();
    for (const std::string& run : runs) {
        EXPECT_TRUE(run == "-D " + folderA() + " -P media" ||
                    run == "-A " + folderA() + " -P media")
            << run;
    }
    const std::vector<SeenRun> seen = seenRuns();
    ASSERT_EQ(seen.size(), runs.size());
    const int reached = runsLeadingOut(seen);
    // The swapper must have swapped during the applies for the figure to
    // mean anything.
    ASSERT_GT(std::atol(swaps.c_str()), 0L);

    RecordProperty("applies", kRacedApplies);
    RecordProperty("swaps", swaps);
    RecordProperty("appliesThatFoundItOutside", foundOutside);
    RecordProperty("appliesWhoseTwoChecksDisagreed", checksDisagreed);
    RecordProperty("runs", static_cast<int>(runs.size()));
    RecordProperty("runsThatFoundThePathLeadingOut", reached);
    std::cout << "[ measured ] " << kRacedApplies << " applies against " << swaps
              << " swaps: " << foundOutside << " found /docs/a leading out at a check ("
              << checksDisagreed << " with the new list's and the changed entry's checks apart); "
              << runs.size() << " runs handed over, " << reached
              << " of them found the path leading out when they started\n";
}

}  // namespace
