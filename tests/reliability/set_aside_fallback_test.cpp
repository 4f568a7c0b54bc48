// SPDX-License-Identifier: MIT
// Setting a record of owed work aside where renameat2 does not know
// RENAME_NOREPLACE (EINVAL injected, system_call_faults.h), over the
// recording fake: a file or a link takes its new name by a hard link, which
// never replaces either, a folder by a rename once the name is seen free.
// The folder of the files set aside cannot be listed (no read permission, no
// capability to override it), so every name the time of the recovery can
// give with the numbers 1 and 2 is taken beforehand: the record gets a free
// one, and nothing planted is overwritten. Each case runs in a forked child:
// the dropped capabilities stay there.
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

#include "permission_overrides.h"
#include "reliability_json.h"
#include "support/child_process.h"
#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"
#include "system_call_faults.h"

namespace {

// The child gives up after this; the recovery falls inside the names planted.
constexpr unsigned kChildSeconds = 30;

struct Obstacle {
    const char* name;
    std::function<void(const std::string& path)> make;
    mode_t type;      // what is found moved aside
    const char* why;  // as 484 tells it
};

void PrintTo(const Obstacle& obstacle, std::ostream* out)
{
    *out << obstacle.name;
}

const Obstacle kObstacles[] = {
    {"File", [](const std::string& path) { testsupport::writeFile(path, "not a queue\n"); },
     S_IFREG, "does not read as a queue"},
    {"Link", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
     S_IFLNK, "not a regular file"},
    {"Folder", [](const std::string& path) { testsupport::makeDirs(path + "/inside"); }, S_IFDIR,
     "not a regular file"},
};

class SetAsideFallbackTest : public testsupport::FakePlatformTest,
                             public ::testing::WithParamInterface<Obstacle> {};

TEST_P(SetAsideFallbackTest, TakesAFreeNameAndOverwritesNone)
{
    const std::string queue = testsupport::confPath() + ".owed";
    const std::string fixed = testsupport::owedQueueSetAsideName();
    GetParam().make(queue);
    if (HasFatalFailure()) {
        return;
    }
    const time_t start = time(nullptr);
    const std::vector<std::string> planted = testsupport::plantSetAsideNames(
        fixed, start - 1, start + 2 * kChildSeconds, {1, 2}, "planted");
    const std::string folder = testsupport::confDir();
    ASSERT_EQ(chmod(folder.c_str(), 0300), 0);

    const auto outcome = testsupport::runInChild([] {
        alarm(kChildSeconds);
        Json::Value report(Json::objectValue);
        if (!reliability::dropPermissionOverrides()) {
            report["refusal"] = "capset failed";
            return reliability::reportText(report);
        }
        testsupport::clearSyslog();
        syscallfaults::failEntry("renameat2", {EINVAL});
        report["result"] = VELKIndexUtils::RecoverIndexFolderApply();
        report["injected"] = static_cast<Json::Int64>(syscallfaults::failedCalls("renameat2"));
        syscallfaults::restore();
        report["log"] = Json::Value(Json::arrayValue);
        for (const auto& line : testsupport::syslogLines()) {
            report["log"].append(line.text);
        }
        return reliability::reportText(report);
    });
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(outcome.exitedWith(0)) << outcome.describe() << " (SIGALRM: it hung)";
    const Json::Value report = testsupport::parseJson(outcome.report);
    ASSERT_FALSE(report.isMember("refusal")) << report["refusal"].asString();

    EXPECT_EQ(report["result"], 0) << report.toStyledString();
    EXPECT_GT(report["injected"].asInt(), 0) << "the flag was never asked for";
    std::vector<std::string> moved;
    for (const std::string& path : testsupport::setAsideFiles(fixed)) {
        struct stat info;
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        if (!S_ISREG(info.st_mode) || testsupport::readFile(path) != "planted") {
            moved.push_back(path);
        }
    }
    ASSERT_EQ(moved.size(), 1u) << report.toStyledString();
    EXPECT_EQ(moved[0].substr(moved[0].size() - 2), ".3") << moved[0];
    struct stat info;
    ASSERT_EQ(lstat(moved[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, GetParam().type) << "another thing was moved aside";
    EXPECT_FALSE(testsupport::pathExists(queue));
    Json::Value setAside(Json::arrayValue);
    for (const Json::Value& line : report["log"]) {
        if (line.asString().rfind("indexutils:484 ", 0) == 0) {
            setAside.append(line);
        }
    }
    Json::Value expected(Json::arrayValue);
    expected.append("indexutils:484 " + queue + " cannot be a record of owed work (" +
                    GetParam().why + "); moved aside to " + moved[0]);
    EXPECT_EQ(setAside, expected);
    for (const std::string& path : planted) {
        EXPECT_EQ(testsupport::readFile(path), "planted") << path;
    }
}

// When the rename aside fails (EIO from then on), what is at the queue's
// place stays and what it owes cannot be told: the apply stores nothing and
// gives 1, a recovery ends and gives 1, and the thing is still there, never
// replaced by a queue nobody read. In a child, so that a recovery that kept
// reading it would be stopped by the alarm.
TEST_P(SetAsideFallbackTest, WhatCannotBeMovedAsideFailsTheApplyAndTheRecovery)
{
    const std::string queue = testsupport::confPath() + ".owed";
    const Json::Value stored = testsupport::listOf(testsupport::folderEntry("/docs/a"));
    testsupport::writeFile(testsupport::confPath(), stored.toStyledString());
    GetParam().make(queue);
    if (HasFatalFailure()) {
        return;
    }
    const auto outcome = testsupport::runInChild([] {
        alarm(kChildSeconds);
        Json::Value report(Json::objectValue);
        syscallfaults::failEntry("renameat2", {EIO});
        const Json::Value newList = testsupport::listOf(testsupport::folderEntry("/docs/a"),
                                                        testsupport::folderEntry("/docs/b"));
        VELKIndexUtils::IndexFolderAction action;
        report["apply"] = action.onApply(newList, Json::Value(Json::arrayValue));
        report["recover"] = VELKIndexUtils::RecoverIndexFolderApply();
        report["injected"] = static_cast<Json::Int64>(syscallfaults::failedCalls("renameat2"));
        syscallfaults::restore();
        return reliability::reportText(report);
    });
    ASSERT_TRUE(outcome.exitedWith(0)) << outcome.describe() << " (SIGALRM: it hung)";
    const Json::Value report = testsupport::parseJson(outcome.report);
    EXPECT_EQ(report["apply"], 1) << report.toStyledString();
    EXPECT_EQ(report["recover"], 1) << report.toStyledString();
    EXPECT_GT(report["injected"].asInt(), 0) << "the rename aside was never made";
    EXPECT_EQ(testsupport::parseJson(testsupport::readFile(testsupport::confPath())), stored);
    struct stat info;
    ASSERT_EQ(lstat(queue.c_str(), &info), 0) << "the thing at the queue's place is gone";
    EXPECT_EQ(info.st_mode & S_IFMT, GetParam().type);
    if (S_ISREG(info.st_mode)) {
        EXPECT_EQ(testsupport::readFile(queue), "not a queue\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, SetAsideFallbackTest, ::testing::ValuesIn(kObstacles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
