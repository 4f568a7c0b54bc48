// SPDX-License-Identifier: MIT
// A place that cannot be looked at is not a place that holds nothing. Over
// the host stand-in, lstat of a place the check and the recovery look at
// fails (EIO, EACCES injected, system_call_faults.h):
//   - the device check reports the place and the error where it would
//     report a leftover temporary file, or the folder of the set-aside
//     records that it cannot list, rather than passing the place over as
//     empty;
//   - a recovery by a user who may not take the apply lock (no capability
//     to override permissions, a lock file it may not write) cannot tell
//     whether anything is owed: it fails and names the place, rather than
//     telling that nothing was owed.
//   - whether an apply runs cannot be told when the apply lock file or the
//     kernel's table of locks cannot be looked at: the check names it, and
//     tells neither of a running apply nor of owed work.
// Every case runs in a forked child: the injection, the dropped
// capabilities and the mounts stay there.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "apply/apply_recovery.h"
#include "integration/folder_proof_device.h"
#include "permission_overrides.h"
#include "reliability_json.h"
#include "support/child_process.h"
#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"
#include "system_call_faults.h"

using namespace VELKIndexUtils;
using testsupport::confPath;
using testsupport::rooted;

namespace {

// A place looked at, named by what follows the configuration file's path.
struct UnlookablePlace {
    const char* name;
    const char* suffix;
    int error;
};

void PrintTo(const UnlookablePlace& place, std::ostream* out)
{
    *out << place.name;
}

std::string pathOf(const UnlookablePlace& place)
{
    return confPath() + place.suffix;
}

// A device that owes nothing: no stored list, and the one share's bit clear
// as the missing list asks.
void layOutQuietDevice()
{
    folderproof::layOutDevice({{"docs", rooted("/vol1/docs"), 0x01}}, {"/vol1/docs/a"});
}

// Runs `body` in a child in which lstat of `path` fails with `error` (none
// when `path` is empty); the child reports what `body` gives, or why the
// failure was never met.
Json::Value inChildWithFailure(const std::string& path, int error,
                               const std::function<Json::Value()>& body)
{
    const auto outcome = testsupport::runInChild([&] {
        if (!path.empty()) {
            syscallfaults::failStatOf({path}, error);
        }
        Json::Value report = body();
        if (!path.empty() && syscallfaults::failedStatCalls() == 0) {
            report["error"] = "the failure was never met";
        }
        return reliability::reportText(report);
    });
    EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    const Json::Value report = testsupport::parseJson(outcome.report);
    EXPECT_FALSE(report.isMember("error")) << outcome.report;
    return report;
}

// ---- The check ----------------------------------------------------------

class UncheckablePlaceFindingTest : public ::testing::TestWithParam<UnlookablePlace> {};

// The findings of a check in a child in which lstat of `path` fails with
// `error`.
Json::Value checkWithFailure(const std::string& path, int error)
{
    return inChildWithFailure(path, error, [] {
        Json::Value report(Json::objectValue);
        report["findings"] = IndexFolderCheck();
        return report;
    })["findings"];
}

// The findings that name only `path`, which cannot be looked at (`error`).
Json::Value onlyUncheckable(const std::string& path, int error)
{
    Json::Value finding(Json::objectValue);
    finding["kind"] = "uncheckablePlace";
    finding["path"] = path;
    finding["problem"] = std::strerror(error);
    Json::Value findings(Json::arrayValue);
    findings.append(finding);
    return findings;
}

TEST_P(UncheckablePlaceFindingTest, IsReportedWithTheErrorAndNeverTakenForNothingThere)
{
    layOutQuietDevice();
    // A leftover is really there: a failed look must not hide it as absent.
    testsupport::writeFile(pathOf(GetParam()), "left over");
    const Json::Value findings = checkWithFailure(pathOf(GetParam()), GetParam().error);
    EXPECT_EQ(findings, onlyUncheckable(pathOf(GetParam()), GetParam().error))
        << findings.toStyledString();
}

// The temporary files of the three written files.
const UnlookablePlace kCheckedPlaces[] = {
    {"ApplyLockFileEIO", ".apply.lock", EIO},
    {"ConfTemporaryFileEIO", ".tmp", EIO},
    {"QueueTemporaryFileEIO", ".owed.tmp", EIO},
    {"JournalTemporaryFileEACCES", ".journal.tmp", EACCES},
};

INSTANTIATE_TEST_SUITE_P(Places, UncheckablePlaceFindingTest, ::testing::ValuesIn(kCheckedPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// The records set aside are found by listing their folder. One that can be
// searched but not listed (a user without the capabilities that override
// permissions) is reported once, by its path, rather than taken for a folder
// that holds none.
TEST(UncheckableSetAsideFolderTest, IsReportedOnceWithTheError)
{
    layOutQuietDevice();
    testsupport::writeFile(testsupport::owedQueueSetAsideName(), "set aside");
    testsupport::writeFile(testsupport::journalSetAsideName() + ".20270104T193000Z.1", "set aside");
    const std::string folder = testsupport::confDir();
    ASSERT_EQ(chmod(folder.c_str(), 0311), 0);
    const Json::Value findings = inChildWithFailure("", 0, [] {
        Json::Value report(Json::objectValue);
        if (!reliability::dropPermissionOverrides()) {
            report["error"] = std::string("capset failed: ") + std::strerror(errno);
            return report;
        }
        report["findings"] = IndexFolderCheck();
        return report;
    })["findings"];
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);

    Json::Value expected(Json::objectValue);
    expected["kind"] = "uncheckablePlace";
    expected["path"] = folder;
    expected["problem"] = std::strerror(EACCES);
    Json::Value wanted(Json::arrayValue);
    wanted.append(expected);
    EXPECT_EQ(findings, wanted) << findings.toStyledString();
}

// Owed work while whether an apply runs cannot be told: it may be a running
// apply's work in progress, so neither is said; the lock file is named.
TEST(ApplyRunningCannotBeToldTest, NeitherARunningApplyNorOwedWorkIsReported)
{
    layOutQuietDevice();
    testsupport::writeFile(confPath() + ".owed", "{\"owedWork\":1,\"steps\":0}\n");
    const std::string lock = confPath() + ".apply.lock";
    testsupport::writeFile(lock, "");
    const Json::Value findings = checkWithFailure(lock, EIO);
    EXPECT_EQ(findings, onlyUncheckable(lock, EIO)) << findings.toStyledString();
}

// The kernel's table of locks cannot be read (a file of mode 0 mounted over
// it in a mount namespace of the child's own, the capabilities that would
// read it anyway given up): the check names it.
TEST(ApplyRunningCannotBeToldTest, AnUnreadableTableOfLocksIsNamed)
{
    layOutQuietDevice();
    // Without a lock file there is no lock to look for.
    testsupport::writeFile(confPath() + ".apply.lock", "");
    const std::string cover = rooted("/cover");
    testsupport::writeFile(cover, "");
    ASSERT_EQ(chmod(cover.c_str(), 0), 0);
    const auto outcome = testsupport::runInChild([&] {
        Json::Value report(Json::objectValue);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(cover.c_str(), "/proc/locks", nullptr, MS_BIND, nullptr) != 0) {
            report["skip"] = std::string("no mount namespace: ") + std::strerror(errno);
        } else if (!reliability::dropPermissionOverrides()) {
            report["error"] = std::string("capset failed: ") + std::strerror(errno);
        } else {
            report["findings"] = IndexFolderCheck();
        }
        return reliability::reportText(report);
    });
    ASSERT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    const Json::Value report = testsupport::parseJson(outcome.report);
    if (report.isMember("skip")) {
        GTEST_SKIP() << report["skip"].asString();
    }
    EXPECT_EQ(report["findings"], onlyUncheckable("/proc/locks", EACCES)) << outcome.report;
}

// ---- A recovery without the lock -----------------------------------------

// The recovery's account, as a child without the capabilities that override
// permissions gets it over an apply lock file it may not write.
Json::Value recoveryWithoutLock(const std::string& failingPath, int error)
{
    const std::string lock = confPath() + ".apply.lock";
    testsupport::writeFile(lock, "");
    EXPECT_EQ(chmod(lock.c_str(), 0444), 0);
    return inChildWithFailure(failingPath, error, [] {
        Json::Value report(Json::objectValue);
        if (!reliability::dropPermissionOverrides()) {
            report["error"] = std::string("capset failed: ") + std::strerror(errno);
            return report;
        }
        const RecoveryAccount account = recoverIndexFolderApplyTelling();
        report["result"] = account.result;
        report["nothingOwed"] = account.nothingOwed();
        report["lockFailure"] = account.lockFailure ? *account.lockFailure : -1;
        if (account.notLookedAt) {
            report["notLookedAt"] = account.notLookedAt->path;
            report["notLookedAtError"] = account.notLookedAt->error;
        }
        return report;
    });
}

TEST(RecoveryWithoutLockTest, OfADeviceThatOwesNothingSaysNothingWasOwed)
{
    layOutQuietDevice();
    const Json::Value report = recoveryWithoutLock("", 0);
    EXPECT_EQ(report["result"], 0) << report.toStyledString();
    EXPECT_EQ(report["nothingOwed"], true) << report.toStyledString();
}

class RecoveryWithoutLockCannotTellTest : public ::testing::TestWithParam<UnlookablePlace> {};

TEST_P(RecoveryWithoutLockCannotTellTest, FailsNamingThePlace)
{
    layOutQuietDevice();
    const Json::Value report = recoveryWithoutLock(pathOf(GetParam()), GetParam().error);
    EXPECT_EQ(report["result"], 1) << report.toStyledString();
    EXPECT_EQ(report["nothingOwed"], false);
    EXPECT_EQ(report["lockFailure"], EACCES);
    EXPECT_EQ(report["notLookedAt"], pathOf(GetParam()));
    EXPECT_EQ(report["notLookedAtError"], GetParam().error);
    EXPECT_EQ(testsupport::indexerRuns(), std::vector<std::string>());
}

// The records of owed work and the temporary files of the written files.
const UnlookablePlace kRecoveryPlaces[] = {
    {"QueueEIO", ".owed", EIO},
    {"JournalEIO", ".journal", EIO},
    {"ConfTemporaryFileEIO", ".tmp", EIO},
    {"QueueTemporaryFileEACCES", ".owed.tmp", EACCES},
    {"JournalTemporaryFileEIO", ".journal.tmp", EIO},
};

INSTANTIATE_TEST_SUITE_P(Places, RecoveryWithoutLockCannotTellTest,
                         ::testing::ValuesIn(kRecoveryPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
