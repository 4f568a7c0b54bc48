// SPDX-License-Identifier: MIT
// Only a definite answer sets an entry aside. Over the host stand-in with
// real folders and a real share database:
//   - when the share look-up itself fails (the database cannot be read: no
//     permission, or a read error), whatever its code, the share database is
//     opened to tell whether the share is gone; it cannot be opened either,
//     so the apply fails with 409, naming the share service's code, then
//     473, and changes nothing, for a new folder that is not stored yet and
//     for a changed one alike;
//   - a folder that is missing, outside the shares, in a share the service
//     does not have, on a volume not mounted, or under a path that is not
//     acceptable is an answer: the entry is set aside, the rest is applied,
//     and the result is 0 with nothing logged but, for a folder outside the
//     shares, 490 naming it and where it leads.
// The look-up failures run in a forked child that holds no capability to
// override permissions; the child reports its result and log lines.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/child_process.h"
#include "integration/folder_proof_device.h"
#include "permission_overrides.h"
#include "reliability_json.h"
#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using folderproof::runsOf;
using folderproof::storedList;
using folderproof::storeList;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::rooted;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const uint32_t kBit = 0x20;

// docs and films, each with a bit the apply must leave alone; /docs/a and
// /films/f stored.
class ShareLookupDevice {
protected:
    void layOut()
    {
        folderproof::layOutDocsAndFilms(kBit | 0x01, kBit);
        storeList(before_);
    }

    const Json::Value before_ = listOf(folderEntry("/docs/a"), folderEntry("/films/f"));
};

// ---- The share look-up fails ----------------------------------------------

enum class Breakage { Unreadable, ADirectory };

struct LookupFailure {
    const char* name;
    Breakage breakage;
    int code;  // what VELKShareGet and VELKShareDBOpen fail with, as DORVUErrGet gives it
};

const LookupFailure kLookupFailures[] = {
    {"DatabaseWithoutPermission", Breakage::Unreadable, EACCES},
    {"DatabaseReadError", Breakage::ADirectory, EISDIR},
};

void PrintTo(const LookupFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

struct Caller {
    const char* name;
    const char* path;  // the folder that cannot be checked
    bool changedOnly;  // the new list is the stored one; the folder is a changed entry
};

const Caller kCallers[] = {
    {"NewFolder", "/docs/b", false},
    {"ChangedStoredFolder", "/films/f", true},
};

class CannotTellShareLookupTest
    : public ::testing::TestWithParam<std::tuple<LookupFailure, Caller>>,
      protected ShareLookupDevice {
protected:
    void SetUp() override
    {
        layOut();
        shares_ = testsupport::readShareDB();
    }

    void TearDown() override { restoreDatabase(); }

    void breakDatabase()
    {
        const std::string path = testsupport::shareDBPath();
        if (failure().breakage == Breakage::Unreadable) {
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
        } else {
            ASSERT_EQ(unlink(path.c_str()), 0);
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        }
    }

    void restoreDatabase()
    {
        const std::string path = testsupport::shareDBPath();
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            rmdir(path.c_str());
        }
        chmod(path.c_str(), 0644);
        testsupport::writeShareDB(shares_);
    }

    const LookupFailure& failure() const { return std::get<0>(GetParam()); }
    const Caller& caller() const { return std::get<1>(GetParam()); }

    std::vector<testsupport::ShareEntry> shares_;
};

TEST_P(CannotTellShareLookupTest, FailsTheApplyAndChangesNothing)
{
    Json::Value newList = before_;
    Json::Value changed;
    if (caller().changedOnly) {
        changed = listOf(folderEntry(caller().path, true));
        newList = listOf(folderEntry("/docs/a"), folderEntry("/films/f", true));
    } else {
        newList.append(folderEntry(caller().path));
        changed = listOf(folderEntry(caller().path));
    }
    const std::string storedBefore = folderproof::confBytes();
    breakDatabase();

    const auto outcome = testsupport::runInChild([&] {
        Json::Value report(Json::objectValue);
        if (!reliability::dropPermissionOverrides()) {
            report["error"] = std::string("capset failed: ") + strerror(errno);
            return reliability::reportText(report);
        }
        testsupport::clearSyslog();
        IndexFolderAction action;
        report["result"] = action.onApply(newList, changed);
        report["log"] = Json::Value(Json::arrayValue);
        for (const auto& line : testsupport::syslogLines()) {
            report["log"].append(line.text);
        }
        return reliability::reportText(report);
    });
    restoreDatabase();

    ASSERT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    const Json::Value report = testsupport::parseJson(outcome.report);
    ASSERT_FALSE(report.isMember("error")) << report["error"].asString();
    EXPECT_EQ(report["result"].asInt(), 1);
    char failedOpen[64];
    snprintf(failedOpen, sizeof failedOpen, "indexutils:409 [%X]VELKShareDBOpenFile failed",
             failure().code);
    std::vector<std::string> log;
    for (const auto& line : report["log"]) {
        log.push_back(line.asString());
    }
    EXPECT_THAT(log, ElementsAre(failedOpen, "indexutils:473 IndexFolderActionConfSave failed."));
    EXPECT_EQ(folderproof::confBytes(), storedBefore);
    EXPECT_THAT(folderproof::confFolderWithoutLocks(), ElementsAre("index_folder.conf"));
    EXPECT_THAT(testsupport::indexerRuns(), IsEmpty());
    EXPECT_EQ(testsupport::readShareDB(), shares_);

    // Once the share service answers again, the same apply goes through.
    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList, changed), 0);
    EXPECT_EQ(storedList(), newList);
    EXPECT_THAT(testsupport::indexerRuns(),
                ElementsAreArray(runsOf(rooted(
                    std::string(caller().changedOnly ? "/vol2" : "/vol1") + caller().path))));
}

INSTANTIATE_TEST_SUITE_P(Failures, CannotTellShareLookupTest,
                         ::testing::Combine(::testing::ValuesIn(kLookupFailures),
                                            ::testing::ValuesIn(kCallers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- Definite answers ------------------------------------------------------

struct DefiniteAnswer {
    const char* name;
    const char* path;       // of the entry that is set aside
    bool leadsOut = false;  // to rooted("/elsewhere"): logged (490)
};

// /docs/out is a link to a folder outside every share; the share offline has
// its location on a volume that is not mounted.
const DefiniteAnswer kDefiniteAnswers[] = {
    {"FolderMissing", "/docs/nothing"},  {"OutsideTheShares", "/docs/out", true},
    {"ShareAbsent", "/nosuch/x"},        {"VolumeOffline", "/offline/x"},
    {"RefusedPath", "/docs/../films/f"},
};

// The line an apply logs for an entry that leads to rooted("/elsewhere"),
// named by its real path.
std::string leadsOutLine(const std::string& path)
{
    char* real = realpath(rooted("/elsewhere").c_str(), nullptr);
    const std::string leadsTo = real != nullptr ? real : "<none>";
    free(real);
    return "indexutils:490 " + path + " is set aside: its folder leads out of the shares, to " +
           leadsTo;
}

void PrintTo(const DefiniteAnswer& answer, std::ostream* out)
{
    *out << answer.name;
}

class DefiniteAnswerTest : public ::testing::TestWithParam<DefiniteAnswer>,
                           protected ShareLookupDevice {
protected:
    void SetUp() override
    {
        layOut();
        auto shares = testsupport::readShareDB();
        shares.push_back({"offline", rooted("/vol9/offline"), 0});
        testsupport::writeShareDB(shares);
        testsupport::makeDirs(rooted("/elsewhere"));
        ASSERT_EQ(symlink(rooted("/elsewhere").c_str(), rooted("/vol1/docs/out").c_str()), 0);
    }
};

TEST_P(DefiniteAnswerTest, SetsTheEntryAsideAndAppliesTheRest)
{
    Json::Value newList = before_;
    newList.append(folderEntry(GetParam().path));
    newList.append(folderEntry("/docs/b"));
    const Json::Value changed = listOf(folderEntry(GetParam().path), folderEntry("/docs/b"));
    const auto sharesBefore = testsupport::readShareDB();

    IndexFolderAction action;
    EXPECT_EQ(action.onApply(newList, changed), 0);

    Json::Value expected = before_;
    expected.append(folderEntry("/docs/b"));
    EXPECT_EQ(storedList(), expected);
    if (GetParam().leadsOut) {
        EXPECT_THAT(testsupport::syslogTexts(), ElementsAre(leadsOutLine(GetParam().path)));
    } else {
        EXPECT_THAT(testsupport::syslogTexts(), IsEmpty());
    }
    EXPECT_THAT(testsupport::indexerRuns(), ElementsAreArray(runsOf(rooted("/vol1/docs/b"))));
    EXPECT_EQ(testsupport::readShareDB(), sharesBefore) << "every bit already follows the list";
}

INSTANTIATE_TEST_SUITE_P(Answers, DefiniteAnswerTest, ::testing::ValuesIn(kDefiniteAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
