// SPDX-License-Identifier: MIT
// What stands at the queue's place, over the host stand-in:
//   - something that cannot be a queue (a directory, a FIFO, a link to
//     /dev/zero, a file over the cap) is moved aside with a log line, and
//     the apply or recovery goes on: it returns, stores its list, tells its
//     runs and brings the bits in step;
//   - the journal an earlier release left after an interrupted apply is
//     finished: its runs told, the bits in step, the journal removed, no
//     queue left;
//   - a queue that cannot be read now (mode 0000, no capability to override
//     it) fails the apply and the recovery: what it owes cannot be told, so
//     nothing changes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply/owed_queue.h"
#include "support/child_process.h"
#include "owed_work_fixture.h"
#include "support/settable_clock.h"
#include "permission_overrides.h"
#include "reliability_json.h"
#include "support/json_test_helpers.h"

using namespace VELKIndexUtils;
using namespace applyproof;

namespace {

// A call that blocks on what stands at the queue's place never returns; the
// child is ended then.
constexpr unsigned kHangSeconds = 30;

enum class Call { Apply, Recovery };

const char* nameOf(Call call)
{
    return call == Call::Apply ? "Apply" : "Recovery";
}

// The lists of these proofs: stored before, and the apply's, which adds
// /pub/x.
const Json::Value& storedBefore()
{
    static const Json::Value list = entriesOf({"/docs/a"}, "v1");
    return list;
}
const Json::Value& applied()
{
    static const Json::Value list = entriesOf({"/docs/a", "/pub/x"}, "v1");
    return list;
}
const Json::Value& added()
{
    static const Json::Value list = entriesOf({"/pub/x"}, "v1");
    return list;
}

int call(Call which)
{
    if (which == Call::Recovery) {
        return RecoverIndexFolderApply();
    }
    IndexFolderAction action;
    return action.onApply(applied(), added());
}

// Runs `which` in a child (after `prepare`, which may refuse with a reason)
// and reports its result and what it logged.
Json::Value callInChild(Call which, const std::function<std::string()>& prepare = nullptr)
{
    const auto outcome = testsupport::runInChild([&] {
        alarm(kHangSeconds);
        Json::Value report(Json::objectValue);
        if (prepare) {
            const std::string refusal = prepare();
            if (!refusal.empty()) {
                report["refusal"] = refusal;
                return reliability::reportText(report);
            }
        }
        testsupport::clearSyslog();
        report["result"] = call(which);
        report["log"] = Json::Value(Json::arrayValue);
        for (const auto& line : testsupport::syslogLines()) {
            report["log"].append(line.text);
        }
        return reliability::reportText(report);
    });
    EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe() << " (SIGALRM: it hung)";
    if (!outcome.exitedWith(0)) {
        return Json::Value(Json::objectValue);
    }
    return testsupport::parseJson(outcome.report);
}

std::vector<std::string> linesStartingWith(const Json::Value& log, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (const auto& line : log) {
        if (line.asString().rfind(prefix, 0) == 0) {
            lines.push_back(line.asString());
        }
    }
    return lines;
}

// ---- Something at the queue's place that cannot be one -----------------

struct Obstacle {
    const char* name;
    std::function<void(const std::string& path)> make;
    mode_t type;      // what is found moved aside
    const char* why;  // as the log line says it
};

const std::vector<Obstacle>& obstacles()
{
    static const std::vector<Obstacle> all = {
        {"Directory", [](const std::string& path) { testsupport::makeDirs(path + "/inside"); },
         S_IFDIR, "not a regular file"},
        {"Fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, S_IFIFO,
         "not a regular file"},
        {"LinkToDevZero",
         [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, S_IFLNK,
         "not a regular file"},
        {"FileOverTheCap",
         [](const std::string& path) {
             // Sparse: it takes no room on disk.
             testsupport::writeFile(path, "");
             ASSERT_EQ(truncate(path.c_str(), kOwedFileLimitBytes + 1), 0) << strerror(errno);
         },
         S_IFREG, "too large"},
    };
    return all;
}

struct ObstacleCase {
    Obstacle obstacle;
    Call call;
};

std::vector<ObstacleCase> obstacleCases()
{
    std::vector<ObstacleCase> cases;
    for (const Obstacle& obstacle : obstacles()) {
        cases.push_back({obstacle, Call::Apply});
        cases.push_back({obstacle, Call::Recovery});
    }
    return cases;
}

void PrintTo(const ObstacleCase& tried, std::ostream* out)
{
    *out << tried.obstacle.name << "_" << nameOf(tried.call);
}

class QueueObstacleTest : public OwedWorkTest, public ::testing::WithParamInterface<ObstacleCase> {
protected:
    void SetUp() override
    {
        OwedWorkTest::SetUp();
        writeStoredFile(storedBefore());
    }
};

TEST_P(QueueObstacleTest, IsMovedAsideAndTheCallGoesOn)
{
    const ObstacleCase& tried = GetParam();
    tried.obstacle.make(owedQueuePath());
    if (HasFatalFailure()) {
        return;
    }

    const Json::Value report = callInChild(tried.call);

    EXPECT_EQ(report["result"], 0) << report.toStyledString();
    const std::vector<std::string> asideFiles =
        testsupport::setAsideFiles(testsupport::owedQueueSetAsideName());
    ASSERT_EQ(asideFiles.size(), 1u) << "nothing was moved aside";
    const std::string& aside = asideFiles.front();
    EXPECT_EQ(linesStartingWith(report["log"], "indexutils:484 "),
              (std::vector<std::string>{"indexutils:484 " + owedQueuePath() +
                                        " cannot be a record of owed work (" + tried.obstacle.why +
                                        "); moved aside to " + aside}));
    struct stat info;
    ASSERT_EQ(lstat(aside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, tried.obstacle.type) << "another thing was moved aside";
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
    if (tried.call == Call::Apply) {
        EXPECT_EQ(readStoredFile().list, applied());
        EXPECT_EQ(testsupport::indexerRuns(),
                  (std::vector<std::string>{forgetRun("/pub/x"), addRun("/pub/x")}));
    } else {
        EXPECT_EQ(readStoredFile().list, storedBefore());
    }
    expectBitsFollowTheStoredList();
}

INSTANTIATE_TEST_SUITE_P(Obstacles, QueueObstacleTest, ::testing::ValuesIn(obstacleCases()),
                         [](const auto& info) {
                             return std::string(info.param.obstacle.name) + "_" +
                                    nameOf(info.param.call);
                         });

// The folder cannot be listed (no read permission, no capability to
// override it), so the name cannot be chosen after the files already there:
// every name the time of the call can give, numbers 1 and 2, is taken. The
// queue gets a name still free, and nothing planted is overwritten.
TEST_F(OwedWorkTest, ANameTakenIsNeverOverwrittenEvenWhenTheFolderCannotBeListed)
{
    writeStoredFile(storedBefore());
    testsupport::writeFile(owedQueuePath(), "not a queue\n");
    // The child gives up after kHangSeconds: its call falls inside this.
    const time_t start = time(nullptr);
    const std::vector<std::string> planted =
        testsupport::plantSetAsideNames(testsupport::owedQueueSetAsideName(), start - 1,
                                        start + 2 * kHangSeconds, {1, 2}, "planted");
    const std::string folder = testsupport::confDir();
    ASSERT_EQ(chmod(folder.c_str(), 0300), 0);

    const Json::Value report = callInChild(Call::Recovery, [&folder] {
        if (!reliability::dropPermissionOverrides()) {
            return std::string("capset failed");
        }
        if (DIR* listed = opendir(folder.c_str())) {
            closedir(listed);
            return std::string("the folder can be listed");
        }
        return std::string();
    });
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);

    ASSERT_FALSE(report.isMember("refusal")) << report["refusal"].asString();
    EXPECT_EQ(report["result"], 0) << report.toStyledString();
    std::vector<std::string> queues;
    for (const std::string& path :
         testsupport::setAsideFiles(testsupport::owedQueueSetAsideName())) {
        if (testsupport::readFile(path) != "planted") {
            queues.push_back(path);
        }
    }
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(queues[0].substr(queues[0].size() - 2), ".3") << queues[0];
    EXPECT_EQ(testsupport::readFile(queues[0]), "not a queue\n");
    EXPECT_EQ(linesStartingWith(report["log"], "indexutils:484 "),
              (std::vector<std::string>{"indexutils:484 " + owedQueuePath() +
                                        " cannot be a record of owed work (does not read as a "
                                        "queue); moved aside to " +
                                        queues[0]}));
    // Nothing is removed when the files there cannot be told.
    EXPECT_EQ(linesStartingWith(report["log"], "indexutils:489 "), std::vector<std::string>());
    for (const std::string& path : planted) {
        EXPECT_EQ(testsupport::readFile(path), "planted") << path;
    }
}

// ---- The journal of an earlier release ---------------------------------

class LegacyJournalTest : public OwedWorkTest, public ::testing::WithParamInterface<Call> {};

TEST_P(LegacyJournalTest, IsFinishedAndRemoved)
{
    // As an interrupted apply of the earlier release left it: the list from
    // /docs/a and /media/m to /docs/a (edited) and /pub/x stored, the runs of
    // the deleted /media/m, the added /pub/x and the updated /docs/a owed,
    // the bits still following the old list.
    const Json::Value stored = entriesOf({"/docs/a", "/pub/x"}, "v2");
    writeStoredFile(stored);
    testsupport::writeFile(legacyJournalPath(),
                           R"({"deleted": ["/media/m"], "added": ["/pub/x"], "updated": )"
                           R"(["/docs/a"]})");

    if (GetParam() == Call::Apply) {
        IndexFolderAction action;
        EXPECT_EQ(action.onApply(stored, Json::Value(Json::arrayValue)), 0);
    } else {
        EXPECT_EQ(RecoverIndexFolderApply(), 0);
    }

    EXPECT_EQ(
        testsupport::indexerRuns(),
        (std::vector<std::string>{forgetRun("/media/m"), addRun("/media/m"), forgetRun("/pub/x"),
                                  addRun("/pub/x"), forgetRun("/docs/a"), addRun("/docs/a")}));
    EXPECT_FALSE(testsupport::pathExists(legacyJournalPath()));
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
    EXPECT_EQ(readStoredFile().list, stored);
    expectBitsFollowTheStoredList();
    EXPECT_EQ(loggedLines("indexutils:481 "), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Calls, LegacyJournalTest, ::testing::Values(Call::Apply, Call::Recovery),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// ---- A queue that cannot be read now -----------------------------------

class UnreadableQueueTest : public OwedWorkTest, public ::testing::WithParamInterface<Call> {};

TEST_P(UnreadableQueueTest, FailsAndChangesNothing)
{
    writeStoredFile(storedBefore());
    // A real queue: an apply whose tool could not start owes /misc/q. The
    // call's own apply would delete it and add /pub/x.
    const std::string tool = testsupport::indexerToolPath();
    ASSERT_EQ(chmod(tool.c_str(), 0644), 0);
    {
        IndexFolderAction action;
        ASSERT_EQ(
            action.onApply(entriesOf({"/docs/a", "/misc/q"}, "v1"), entriesOf({"/misc/q"}, "v1")),
            0);
    }
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    ASSERT_EQ(queuedPairs(), (std::vector<QueuedPair>{{"added", "/misc/q", 1}}));
    const std::string storedText = testsupport::readFile(confPath());
    const std::string queueText = testsupport::readFile(owedQueuePath());
    const auto sharesAtStart = testsupport::readShareDB();
    ASSERT_EQ(chmod(owedQueuePath().c_str(), 0), 0);

    const Json::Value report = callInChild(GetParam(), [] {
        if (!reliability::dropPermissionOverrides()) {
            return std::string("capset failed");
        }
        const int fd = open(owedQueuePath().c_str(), O_RDONLY);
        if (fd >= 0 || errno != EACCES) {
            return std::string("the queue is readable");
        }
        return std::string();
    });
    ASSERT_EQ(chmod(owedQueuePath().c_str(), 0644), 0);

    ASSERT_FALSE(report.isMember("refusal")) << report["refusal"].asString();
    EXPECT_EQ(report["result"], 1);
    EXPECT_EQ(linesStartingWith(report["log"], "indexutils:221 open(" + owedQueuePath()).size(), 1u)
        << report.toStyledString();
    EXPECT_EQ(testsupport::readFile(confPath()), storedText);
    EXPECT_EQ(testsupport::readFile(owedQueuePath()), queueText);
    EXPECT_EQ(testsupport::readShareDB(), sharesAtStart);
    EXPECT_EQ(testsupport::indexerRuns(), std::vector<std::string>());
    EXPECT_EQ(testsupport::setAsideFiles(testsupport::owedQueueSetAsideName()),
              std::vector<std::string>());

    // Readable again, the queue is finished.
    testclock::advance(60);  // the next try of /misc/q is due
    EXPECT_EQ(RecoverIndexFolderApply(), 0);
    EXPECT_EQ(testsupport::indexerRuns(),
              (std::vector<std::string>{forgetRun("/misc/q"), addRun("/misc/q")}));
    EXPECT_FALSE(testsupport::pathExists(owedQueuePath()));
    expectBitsFollowTheStoredList();
}

INSTANTIATE_TEST_SUITE_P(Calls, UnreadableQueueTest, ::testing::Values(Call::Apply, Call::Recovery),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

}  // namespace
