// SPDX-License-Identifier: MIT
// Every entry of the library's table of system calls made to fail, over the
// recording fake: first the calls that a save (also through a link to the
// list), an apply and a recovery make through each entry are counted, then each of those calls fails in turn,
// once (EIO, ENOSPC, EACCES, EINTR) and from that call on (EIO, ENOSPC,
// EACCES: a disk that stops working). Whatever fails:
//  - no false success: a save or an apply that says it stored the list has
//    stored it whole, and an apply that says it is done has started every
//    indexer run it owes, or left what is still owed on file; a recovery
//    that says nothing is owed has set aside the record it could not read;
//  - nothing lost: a store that failed leaves the old list byte for byte, or
//    the new one whole, never a damaged or missing file; the unreadable
//    record is at its place or set aside whole, and the list is untouched;
//  - no descriptor is left open, and the step ends (each case runs in a
//    forked child that an alarm ends when it hangs);
//  - it converges: with the calls real again, a recovery and the same step
//    again succeed.
// The table is walked whole (syscallfaults::entries() holds every entry), so
// a call that the library adds is swept as soon as a store makes it.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "config/file_lock.h"
#include "reliability_json.h"
#include "support/child_process.h"
#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"
#include "system_call_faults.h"

using namespace VELKIndexUtils;
using testsupport::confPath;

namespace {

// Written by hand: not what the writer would produce, so a file rewritten in
// any way shows. Its entry has no path, so replacing it owes no runs for it.
const std::string kOldText = "// kept by the administrator\n[ { \"name\": \"no path\" } ]\n";

Json::Value newList()
{
    return reliability::folderList("docs", 3, "new");
}

// A recovery meets a record of owed work that it cannot read: it must set
// it aside, a rename and a look at the names already taken.
const std::string kUnreadableRecord = "not a record of owed work";

enum class Store {
    Save,             // IndexFolderConfSave of a new list
    SaveThroughLink,  // the same, the list's name a link to the file
    Apply,            // onApply of a new list, which owes indexer runs
    Recover,          // RecoverIndexFolderApply with an unreadable record of owed work
};

const char* nameOf(Store store)
{
    switch (store) {
        case Store::Save: return "save";
        case Store::SaveThroughLink: return "saveThroughLink";
        case Store::Apply: return "apply";
        case Store::Recover: break;
    }
    return "recover";
}

// 0 when the store says it is done.
int runStore(Store store)
{
    if (store == Store::Save || store == Store::SaveThroughLink) {
        return IndexFolderConfSave(newList());
    }
    if (store == Store::Recover) {
        return RecoverIndexFolderApply();
    }
    IndexFolderAction action;
    return action.onApply(newList(), newList());
}

size_t startedRuns()
{
    return testsupport::eventsStartingWith({"DORVUExec"}).size();
}

// Long enough for a lock wait that runs out; a step that takes longer hangs.
constexpr unsigned kCaseSeconds = 3 * kLockWaitSeconds + 10;

std::string owedQueuePath()
{
    return confPath() + ".owed";
}

// The calls through each entry of the table, by name.
using CallCounts = std::map<std::string, long>;

// The device of every case: the share, its folders and the old list.
class SweepDevice : public testsupport::FakePlatformTest {
public:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        fakeplatform::addShare("docs", testsupport::rooted("/vol1/docs"));
        for (int i = 0; i < 3; ++i) {
            testsupport::makeDirs(testsupport::rooted("/vol1/docs/f" + std::to_string(i)));
        }
        resetDevice(Store::Save);
    }

    void TearDown() override
    {
        syscallfaults::restore();
        FakePlatformTest::TearDown();
    }

    // The old list on file and nothing else of an earlier store; for a
    // recovery, the unreadable record beside it.
    static void resetDevice(Store store)
    {
        testsupport::removeTree(testsupport::confDir());
        testsupport::makeDirs(testsupport::confDir());
        if (store == Store::SaveThroughLink) {
            testsupport::writeFile(testsupport::confDir() + "/kept.conf", kOldText);
            if (symlink("kept.conf", confPath().c_str()) != 0) {
                throw std::runtime_error("symlink " + confPath() + " failed");
            }
        } else {
            testsupport::writeFile(confPath(), kOldText);
        }
        if (store == Store::Recover) {
            testsupport::writeFile(owedQueuePath(), kUnreadableRecord);
        }
        testsupport::clearEvents();
        testsupport::clearSyslog();
    }

    // The copies of the unreadable record: at its place and set aside.
    static int recordsKept(bool& atItsPlace)
    {
        atItsPlace = testsupport::pathExists(owedQueuePath()) &&
                     testsupport::readFile(owedQueuePath()) == kUnreadableRecord;
        int kept = atItsPlace ? 1 : 0;
        for (const std::string& path :
             testsupport::setAsideFiles(testsupport::owedQueueSetAsideName())) {
            kept += testsupport::readFile(path) == kUnreadableRecord ? 1 : 0;
        }
        return kept;
    }

    // What is wrong after a recovery that gave `result`; empty when nothing
    // is. The calls are real again.
    static std::string recoveryFaultsAfter(int result)
    {
        std::string wrong;
        bool atItsPlace = false;
        const int kept = recordsKept(atItsPlace);
        if (kept != 1) {
            wrong += " kept " + std::to_string(kept) + " copies of the unreadable record";
        }
        if (result == 0 && atItsPlace) {
            wrong += " said nothing is owed, but the unreadable record is still in place";
        }
        if (testsupport::readFile(confPath()) != kOldText) {
            wrong += " changed the list";
        }
        const int again = RecoverIndexFolderApply();
        if (again != 0 || testsupport::pathExists(owedQueuePath())) {
            wrong += " did not converge: a recovery again gave " + std::to_string(again);
        }
        return wrong;
    }

    // A store with every entry counting its calls, each the real one.
    static CallCounts countCalls(Store store, size_t& runs)
    {
        for (const syscallfaults::Entry& entry : syscallfaults::entries()) {
            syscallfaults::failEntry(entry.name, syscallfaults::Fault{});
        }
        const int result = runStore(store);
        syscallfaults::restore();
        EXPECT_EQ(result, 0) << "the store fails with no fault";
        runs = startedRuns();
        CallCounts counts;
        for (const syscallfaults::Entry& entry : syscallfaults::entries()) {
            counts[entry.name] = entry.fault().calls;
        }
        return counts;
    }

    // What is wrong after a store that met a failing call and gave
    // `result`; empty when nothing is. The calls are real again.
    static std::string faultsAfter(Store store, int result, size_t cleanRuns)
    {
        if (store == Store::Recover) {
            return recoveryFaultsAfter(result);
        }
        std::string wrong;
        const bool onFile = testsupport::pathExists(confPath());
        const std::string text = onFile ? testsupport::readFile(confPath()) : "";
        const bool newStored = onFile && IndexFolderConfOpen() == newList();
        if (result == 0) {
            if (!newStored) {
                wrong += " said stored, but the file holds: " + (onFile ? text : "(nothing)");
            }
            if (store == Store::Apply && startedRuns() < cleanRuns &&
                !testsupport::pathExists(owedQueuePath())) {
                wrong += " said done, but started " + std::to_string(startedRuns()) + " of " +
                         std::to_string(cleanRuns) + " runs and owes none on file";
            }
        } else if (text != kOldText && !newStored) {
            wrong += " failed with " + std::to_string(result) +
                     " and left neither list: " + (onFile ? text : "(nothing)");
        }
        // With the disk working again, it converges.
        testsupport::clearEvents();
        RecoverIndexFolderApply();
        const int again = runStore(store);
        if (again != 0 || IndexFolderConfOpen() != newList()) {
            wrong += " did not converge: the store again gave " + std::to_string(again);
        }
        return wrong;
    }
};

// How a call fails: once, or from that call on.
struct Way {
    int error;
    bool once;
};

// The failures each call meets. EINTR only where the kernel gives it for
// the files the library uses (a read, a write, a pause): the library tries
// those again.
std::vector<Way> waysFor(const std::string& name)
{
    std::vector<Way> ways = {{EIO, true},  {ENOSPC, true},  {EACCES, true},
                             {EIO, false}, {ENOSPC, false}, {EACCES, false}};
    if (name == "read" || name == "write" || name == "nanosleep") {
        ways.push_back({EINTR, true});
    }
    return ways;
}

std::string describeCase(const std::string& name, long call, const Way& way)
{
    return name + " call " + std::to_string(call) +
           (way.once ? " failing once with " : " failing from then on with ") + strerror(way.error);
}

// Runs `store` in a forked child with call `call` of the entry failing
// `way`: what is wrong, or empty; `failed` counts the calls failed on
// purpose.
std::string faultsOfCase(Store store, const syscallfaults::Entry& entry, long call, const Way& way,
                         size_t cleanRuns, long& failed)
{
    SweepDevice::resetDevice(store);
    // The child reports the calls it failed, then what is wrong.
    const testsupport::ChildOutcome outcome = testsupport::runInChild([&] {
        alarm(kCaseSeconds);
        const int descriptors = testsupport::openFdCount();
        syscallfaults::failEntry(entry.name, syscallfaults::Fault{way.error, call, way.once});
        const int result = runStore(store);
        const long failedHere = syscallfaults::failedCalls(entry.name);
        syscallfaults::restore();
        std::string what;
        if (testsupport::openFdCount() != descriptors) {
            what += " left " + std::to_string(testsupport::openFdCount() - descriptors) +
                    " descriptors open";
        }
        return std::to_string(failedHere) + " " + what +
               SweepDevice::faultsAfter(store, result, cleanRuns);
    });
    if (!outcome.exitedWith(0)) {
        return " did not end: " + outcome.describe();
    }
    const size_t space = outcome.report.find(' ');
    failed += std::atol(outcome.report.substr(0, space).c_str());
    return outcome.report.substr(space + 1);
}

class SystemCallSweepTest : public SweepDevice, public ::testing::WithParamInterface<Store> {};

TEST_P(SystemCallSweepTest, NoFailedCallGivesAFalseSuccessOrLosesTheList)
{
    const Store store = GetParam();
    resetDevice(store);
    size_t cleanRuns = 0;
    const CallCounts counts = countCalls(store, cleanRuns);
    // A sweep that reaches none of a store's main steps proves nothing.
    std::vector<const char*> made =
        store == Store::Recover
            ? std::vector<const char*>{"open", "read", "renameat2", "readdir", "flock", "close"}
            : std::vector<const char*>{"open", "write", "fsync", "rename", "flock", "close"};
    if (store == Store::SaveThroughLink) {
        made.push_back("readlink");
    }
    for (const char* call : made) {
        ASSERT_GT(counts.at(call), 0) << nameOf(store) << " makes no " << call << " call";
    }
    if (store == Store::Apply) {
        ASSERT_GT(cleanRuns, 0u) << "the apply owes no runs: nothing to lose";
    }
    if (store == Store::Recover) {
        bool atItsPlace = true;
        ASSERT_EQ(recordsKept(atItsPlace), 1);
        ASSERT_FALSE(atItsPlace) << "the unreadable record was not set aside";
    }

    std::vector<std::string> wrong;
    long failedOnPurpose = 0;
    for (const syscallfaults::Entry& entry : syscallfaults::entries()) {
        for (long call = 0; call < counts.at(entry.name); ++call) {
            for (const Way& way : waysFor(entry.name)) {
                const std::string what =
                    faultsOfCase(store, entry, call, way, cleanRuns, failedOnPurpose);
                if (!what.empty()) {
                    wrong.push_back(describeCase(entry.name, call, way) + ":" + what);
                }
            }
        }
    }
    EXPECT_GT(failedOnPurpose, 0) << "no call was failed";
    EXPECT_THAT(wrong, ::testing::IsEmpty()) << nameOf(store);
}

// The case the sweep above leaves out, since its child may not end: a
// record of owed work that cannot be read and whose rename aside fails every
// time. The recovery must end, and say that it failed (the record stays and
// what it owes cannot be told), instead of reading it again and again.
TEST_F(SweepDevice, ARecoveryEndsWhenTheUnreadableRecordCannotBeSetAside)
{
    resetDevice(Store::Recover);
    for (const Way& way : waysFor("renameat2")) {
        if (way.once) {
            continue;  // the sweep's own cases
        }
        long failed = 0;
        const std::string what =
            faultsOfCase(Store::Recover, syscallfaults::entry("renameat2"), 0, way, 0, failed);
        EXPECT_EQ(what, "") << describeCase("renameat2", 0, way);
        if (what.empty()) {
            EXPECT_GT(failed, 0) << "the rename was never failed";
        }
    }
}

// An apply whose store fails after it queued its steps takes them off the
// queue file again, and gives back what it took over: a bit step whose walk
// had started (so the apply queued one of its own behind it) is again the
// step that its apply queued, under its id.
TEST_F(SweepDevice, AnApplyWhoseStoreFailsLeavesTheQueueAsItWas)
{
    constexpr pid_t kEarlierApply = 4242;
    testsupport::writeFile(owedQueuePath(),
                           "{\"owedWork\":1,\"steps\":1,\"nextId\":8}\n"
                           "[\"bits\"]\n"
                           "[\"step\",0,7,0,0,4242]\n"
                           "[\"run\",0,\"bits\",4242,1767000000,0,7]\n");
    // The first rename puts the queue with this apply's steps in place, the
    // second would store the list.
    syscallfaults::failEntry("rename", syscallfaults::Fault{EIO, 1, true});
    EXPECT_NE(runStore(Store::Apply), 0);
    ASSERT_EQ(syscallfaults::failedCalls("rename"), 1) << "the store's rename was not failed";
    syscallfaults::restore();
    EXPECT_EQ(testsupport::readFile(confPath()), kOldText);

    std::vector<Json::Value> lines;
    const std::string text = testsupport::readFile(owedQueuePath());
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(testsupport::parseJson(text.substr(at, end - at)));
    }
    ASSERT_FALSE(lines.empty()) << text;
    EXPECT_EQ(lines[0]["steps"], 1) << "this apply's steps are still queued: " << text;
    EXPECT_EQ(lines[0]["nextId"], 8) << "the ids it took are not given back: " << text;
    const Json::Value bitStep = testsupport::listOf("step", 0, 7, 0, 0, kEarlierApply);
    EXPECT_THAT(lines, ::testing::Contains(bitStep)) << text;
}

INSTANTIATE_TEST_SUITE_P(Stores, SystemCallSweepTest,
                         ::testing::Values(Store::Save, Store::SaveThroughLink, Store::Apply,
                                           Store::Recover),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// Every entry of the table is one the sweep can replace: with each replaced,
// none is the C library's function any more.
TEST(SystemCallTableTest, TheSweepReachesEveryEntry)
{
    syscallfaults::Table table = syscallfaults::library();
    for (const syscallfaults::Entry& entry : syscallfaults::entries()) {
        entry.replace(table);
    }
    const VELKIndexUtils::posix::SystemCalls& real = VELKIndexUtils::posix::cLibraryCalls();
    const auto* replaced = reinterpret_cast<const unsigned char*>(&table);
    const auto* original = reinterpret_cast<const unsigned char*>(&real);
    constexpr size_t kEntry = sizeof(void (*)());
    for (size_t at = 0; at < sizeof table; at += kEntry) {
        EXPECT_NE(memcmp(replaced + at, original + at, kEntry), 0)
            << "entry " << at / kEntry << " is out of the sweep's reach";
    }
}

}  // namespace
