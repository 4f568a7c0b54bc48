// SPDX-License-Identifier: MIT
// IndexFolderCheck() as another program on the device calls it: over the
// host stand-in with real folders and files, each way of being unhealthy
// gives exactly its findings, in the shape velk-indexfolder check --json
// prints, and the check changes nothing on the device.
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "integration/folder_proof_device.h"
#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/lock_holder.h"
#include "support/test_support.h"
#include "support/waiting_process.h"

using folderproof::confDir;
using folderproof::confPath;
using folderproof::storeList;
using testsupport::folderEntry;
using testsupport::listOf;
using testsupport::parseJson;
using testsupport::rooted;

namespace {

// Checks are driven from a table: each case lays out a device through its own function, the
// findings are compared as one whole JSON value, and the folder of the stored list, the share
// database and the indexer runs are then looked at again. Further tests write a queue of owed work
// by hand and change only which process its last run record names, live or ended. The last test
// lets the recovery repair a device and checks it again. Device state lives in sandbox files, so
// every layout has to come before the snapshots and the check.
const uint32_t kBit = 0x20;

// A device with the share "docs" and the folder /docs/reports, its bit as
// given, nothing stored yet.
void layOutDocs(uint32_t docsStatus)
{
    // The share database gets docsStatus as it stands, so a case chooses whether the bit agrees
    // with the list it stores afterwards.
    folderproof::layOutDevice({{"docs", rooted("/vol1/docs"), docsStatus}},
                              {"/vol1/docs/reports", "/vol1/docs/reports/2024"});
}

// The layout is a plain function pointer, so the lambdas in the table cannot capture. They run in
// the test body, and the sandbox root is asked for only then, which is why the findings carry "@"
// instead of a real path.
struct CheckCase {
    const char* name;
    void (*layOut)();
    // The findings, as a JSON text in which "@" stands for the sandbox root.
    const char* findings;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// CheckCase; without it a failure would print the struct's raw bytes.
void PrintTo(const CheckCase& check, std::ostream* out)
{
    *out << check.name;
}

std::string rootedText(std::string text)
{
    const std::string root = testsupport::sandboxRoot();
    // The search goes on behind the inserted root, so an "@" within the root itself is never
    // replaced again and the loop ends. With the root "/tmp/x", "@/usr" becomes "/tmp/x/usr" and
    // the next search starts at 6.
    for (std::size_t at = text.find('@'); at != std::string::npos;
         at = text.find('@', at + root.size())) {
        text.replace(at, 1, root);
    }
    return text;
}

const CheckCase kCheckCases[] = {
    {"Healthy",
     [] {
         layOutDocs(kBit);
         storeList(listOf(folderEntry("/docs/reports")));
     },
     "[]"},
    {"NothingStoredNoBit", [] { layOutDocs(0); }, "[]"},
    {"MissingFolder",
     [] {
         layOutDocs(kBit);
         storeList(listOf(folderEntry("/docs/gone")));
     },
     R"([{"kind": "folder", "element": 0, "reason": "folder missing",
          "entry": {"name": "folder", "path": "/docs/gone", "photo": false, "music": false,
                    "video": true, "default": false}}])"},
    {"UnknownShare",
     [] {
         layOutDocs(0);
         storeList(listOf(testsupport::pathEntry("/nosuch/x")));
     },
     R"([{"kind": "folder", "element": 0, "reason": "unknown share",
          "entry": {"path": "/nosuch/x"}}])"},
    // Reported before any apply drops them, with where they lead: a folder
    // behind a link to the sandbox's /etc, and a missing one behind it.
    {"FoldersLeadingOut",
     [] {
         layOutDocs(kBit);
         testsupport::makeDirs(rooted("/etc/ssl"));
         ASSERT_EQ(symlink(rooted("/etc").c_str(), rooted("/vol1/docs/escape").c_str()), 0);
         storeList(listOf(testsupport::pathEntry("/docs/escape/ssl"),
                          testsupport::pathEntry("/docs/escape/nosuch"),
                          testsupport::pathEntry("/docs/reports")));
     },
     R"([{"kind": "folder", "element": 0, "reason": "outside the shares",
          "leadsTo": "@/etc/ssl", "entry": {"path": "/docs/escape/ssl"}},
         {"kind": "folder", "element": 1, "reason": "outside the shares",
          "leadsTo": "@/etc/nosuch", "entry": {"path": "/docs/escape/nosuch"}}])"},
    {"StoredTwiceAndInsideAnother",
     [] {
         layOutDocs(kBit);
         storeList(listOf(testsupport::pathEntry("/docs/reports"),
                          testsupport::pathEntry("/docs/reports/2024"),
                          testsupport::pathEntry("/docs/reports")));
     },
     R"([{"kind": "nestedEntry", "element": 1, "inside": "/docs/reports",
          "entry": {"path": "/docs/reports/2024"}},
         {"kind": "duplicatePath", "element": 2, "sameAs": 0,
          "entry": {"path": "/docs/reports"}}])"},
    {"BitClearWithEntries",
     [] {
         layOutDocs(0);
         storeList(listOf(folderEntry("/docs/reports")));
     },
     R"([{"kind": "shareBit", "share": "docs", "indexFolderBit": true}])"},
    {"BitSetWithoutEntries", [] { layOutDocs(kBit | 0x01); },
     R"([{"kind": "shareBit", "share": "docs", "indexFolderBit": false}])"},
    {"NoShareDatabase",
     [] {
         layOutDocs(0);
         unlink(testsupport::shareDBPath().c_str());
     },
     R"([{"kind": "shareDatabase"}])"},
    {"StoredFileNotAList",
     [] {
         layOutDocs(0);
         testsupport::writeFile(confPath(), "{\"path\": \"/docs/reports\"}\n");
     },
     R"([{"kind": "storedFile", "state": "damaged", "problem": "not a whole list of entries"}])"},
    {"StoredFileAFolder",
     [] {
         layOutDocs(0);
         testsupport::makeDirs(confPath());
     },
     R"([{"kind": "storedFile", "state": "unreadable", "problem": "not a regular file"}])"},
    // Every file set aside, oldest first: the fixed name of an earlier
    // release, then by time, then by number (10 after 2); a name of another
    // shape is none of them.
    {"LeftoversAndSetAsideRecords",
     [] {
         layOutDocs(0);
         testsupport::writeFile(testsupport::confTempPath(), "[\n");
         for (const char* name : {".owed.bad.20270104T193000Z.10", ".owed.bad",
                                  ".owed.bad.20270104T193000Z.2", ".owed.bad.20261231T235959Z.3",
                                  ".owed.bad.orig", ".journal.bad.20270101T000000Z.1"}) {
             testsupport::writeFile(confPath() + name, "not a queue\n");
         }
         testsupport::makeDirs(confPath() + ".journal.bad");
     },
     R"([{"kind": "temporaryFile", "path": "@/usr/velk/etc/index_folder.conf.tmp"},
         {"kind": "setAsideFile", "path": "@/usr/velk/etc/index_folder.conf.owed.bad",
          "reason": "it cannot be a queue of owed work: the folders it owed are unknown"},
         {"kind": "setAsideFile",
          "path": "@/usr/velk/etc/index_folder.conf.owed.bad.20261231T235959Z.3",
          "reason": "it cannot be a queue of owed work: the folders it owed are unknown"},
         {"kind": "setAsideFile",
          "path": "@/usr/velk/etc/index_folder.conf.owed.bad.20270104T193000Z.2",
          "reason": "it cannot be a queue of owed work: the folders it owed are unknown"},
         {"kind": "setAsideFile",
          "path": "@/usr/velk/etc/index_folder.conf.owed.bad.20270104T193000Z.10",
          "reason": "it cannot be a queue of owed work: the folders it owed are unknown"},
         {"kind": "setAsideFile", "path": "@/usr/velk/etc/index_folder.conf.journal.bad",
          "reason": "it cannot be a journal of owed work: the folders it owed are unknown"},
         {"kind": "setAsideFile",
          "path": "@/usr/velk/etc/index_folder.conf.journal.bad.20270101T000000Z.1",
          "reason": "it cannot be a journal of owed work: the folders it owed are unknown"}])"},
    {"WorkOwed",
     [] {
         layOutDocs(kBit);
         storeList(listOf(folderEntry("/docs/reports")));
         testsupport::writeFile(confPath() + ".owed", "{\"owedWork\":1,\"steps\":1}\n[\"bits\"]\n");
     },
     R"([{"kind": "workOwed", "path": "@/usr/velk/etc/index_folder.conf.owed"}])"},
    {"JournalOfAnEarlierRelease",
     [] {
         layOutDocs(0);
         testsupport::writeFile(confPath() + ".journal", R"({"deleted": [], "added": [],
             "updated": []})");
     },
     R"([{"kind": "workOwed", "path": "@/usr/velk/etc/index_folder.conf.journal"}])"},
};

class DeviceCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DeviceCheckTest, GivesExactlyTheFindingsAndChangesNothing)
{
    GetParam().layOut();
    const std::vector<std::string> confFolder = testsupport::listDir(confDir());
    // The marker keeps a missing database apart from an empty one, so a check that created the
    // file would be noticed even if it wrote nothing.
    const std::string shareDB = testsupport::pathExists(testsupport::shareDBPath())
                                    ? testsupport::readFile(testsupport::shareDBPath())
                                    : "<absent>";

    const Json::Value findings = VELKIndexUtils::IndexFolderCheck();
    EXPECT_EQ(findings, parseJson(rootedText(GetParam().findings))) << findings.toStyledString();

    // No lock file made, no leftover removed, no bit stored.
    EXPECT_EQ(testsupport::listDir(confDir()), confFolder);
    EXPECT_EQ(testsupport::pathExists(testsupport::shareDBPath())
                  ? testsupport::readFile(testsupport::shareDBPath())
                  : "<absent>",
              shareDB);
    EXPECT_TRUE(testsupport::indexerRuns().empty());
}

INSTANTIATE_TEST_SUITE_P(Device, DeviceCheckTest, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// The device of a stored entry whose runs are owed.
void layOutOwedRuns()
{
    layOutDocs(kBit);
    storeList(listOf(folderEntry("/docs/reports")));
}

// A queue of owed work whose last "run" record names `pid`: step 1 of two,
// its "-A" started at the time 1767000000.
void queueWithARunOf(pid_t pid)
{
    testsupport::writeFile(confPath() + ".owed",
                           "{\"owedWork\":1,\"steps\":2}\n[\"bits\"]\n"
                           "[\"added\",\"/docs/reports\",0]\n"
                           "[\"run\",1,\"-D\"," +
                               std::to_string(pid) + ",1767000000]\n[\"run\",1,\"-A\"," +
                               std::to_string(pid) + ",1767000001]\n");
}

std::string applyLockPath()
{
    return confPath() + ".apply.lock";
}

const char kOwedWork[] =
    R"([{"kind": "workOwed", "path": "@/usr/velk/etc/index_folder.conf.owed"}])";

// An apply runs while a process holds the apply lock, as the kernel tells:
// its pid is the holder's, and where it is comes from its last run record.
// Once the lock is free, its work is owed.
TEST(DeviceCheckRunningApplyTest, AProcessHoldingTheApplyLockIsAnApplyRunningNow)
{
    layOutOwedRuns();
    auto apply = std::make_unique<testsupport::LockHolder>(applyLockPath());
    queueWithARunOf(apply->pid());
    const std::vector<std::string> confFolder = testsupport::listDir(confDir());
    EXPECT_EQ(VELKIndexUtils::IndexFolderCheck(),
              parseJson(R"([{"kind": "applyRunning", "pid": )" + std::to_string(apply->pid()) +
                        R"(, "step": 1, "run": "-A", "since": 1767000001}])"));
    EXPECT_EQ(testsupport::listDir(confDir()), confFolder) << "the look took no lock";

    apply.reset();
    EXPECT_EQ(VELKIndexUtils::IndexFolderCheck(), parseJson(rootedText(kOwedWork)));
}

// A live process in the last run record is no running apply while nobody
// holds the lock: pid 1 lives, but is no apply.
TEST(DeviceCheckRunningApplyTest, ALiveProcessInTheLastRunRecordWithoutTheLockIsNoApply)
{
    layOutOwedRuns();
    queueWithARunOf(1);
    EXPECT_EQ(VELKIndexUtils::IndexFolderCheck(), parseJson(rootedText(kOwedWork)));
    testsupport::writeFile(applyLockPath(), "");
    EXPECT_EQ(VELKIndexUtils::IndexFolderCheck(), parseJson(rootedText(kOwedWork)));
}

// Where the apply is comes only from a run record of the holder itself, and
// only from the last one: an earlier apply's record tells nothing of this.
TEST(DeviceCheckRunningApplyTest, OnlyTheHoldersOwnLastRunRecordTellsWhereItIs)
{
    layOutOwedRuns();
    testsupport::LockHolder apply(applyLockPath());
    const std::string pidOnly =
        R"([{"kind": "applyRunning", "pid": )" + std::to_string(apply.pid()) + "}]";

    queueWithARunOf(1);
    EXPECT_EQ(VELKIndexUtils::IndexFolderCheck(), parseJson(pidOnly));

    const pid_t ended = testsupport::pidOfAnEndedProcess();
    queueWithARunOf(apply.pid());
    testsupport::writeFile(confPath() + ".owed", testsupport::readFile(confPath() + ".owed") +
                                                     "[\"run\",0,\"-A\"," + std::to_string(ended) +
                                                     ",1767000002]\n");
    EXPECT_EQ(VELKIndexUtils::IndexFolderCheck(), parseJson(pidOnly));
}

// After the recovery, the findings it is for are gone.
TEST(DeviceCheckAfterRecoveryTest, TheRecoveryClearsWhatItRepairs)
{
    layOutDocs(0);
    storeList(listOf(folderEntry("/docs/reports")));
    testsupport::writeFile(testsupport::confTempPath(), "[\n");
    // Asserting both findings first gives the empty result at the end its meaning: they were there
    // before the recovery ran.
    ASSERT_EQ(VELKIndexUtils::IndexFolderCheck(),
              parseJson(rootedText(
                  R"([{"kind": "shareBit", "share": "docs", "indexFolderBit": true},
                      {"kind": "temporaryFile", "path": "@/usr/velk/etc/index_folder.conf.tmp"}])")));
    ASSERT_EQ(VELKIndexUtils::RecoverIndexFolderApply(), 0);
    EXPECT_EQ(VELKIndexUtils::IndexFolderCheck(), Json::Value(Json::arrayValue));
}

}  // namespace
