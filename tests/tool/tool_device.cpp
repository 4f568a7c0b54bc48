// SPDX-License-Identifier: MIT
#include "tool_device.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "support/test_support.h"

namespace tooltest {

namespace {

std::string shareLocation(const std::string& share)
{
    return volumePath() + "/" + share;
}

void makeLink(const std::string& target, const std::string& link)
{
    // The target is stored as given, so a relative one is resolved from the folder the link lies
    // in. symlink() fails when the link already exists, and the throw, coming out of SetUp(),
    // keeps the test body from running on a half-built volume.
    if (symlink(target.c_str(), link.c_str()) != 0) {
        throw std::runtime_error("symlink " + link + " failed");
    }
}

// The database records in layOutVolume() repeat these names, so a share added here alone would
// have a folder but no record.
const char* const kShares[] = {"photo", "music", "video", "homes", "docs"};

void layOutVolume()
{
    using testsupport::makeDirs;
    for (const char* share : kShares) {
        makeDirs(shareLocation(share));
    }
    makeDirs(diskPath("/photo/2024/trip"));
    makeDirs(diskPath("/music/recordings/live"));
    // A folder reached through a symbolic link counts as a folder.
    makeLink("recordings/live", diskPath("/music/live"));
    makeDirs(diskPath("/docs/reports/2024/q1"));
    makeDirs(diskPath("/homes/anna"));
    testsupport::writeFile(diskPath("/docs/readme.txt"), "not a folder\n");

    for (const char* media : {"photo", "music", "video"}) {
        makeLink(shareLocation(media), testsupport::serviceLink(media));
    }
    // docs carries another status bit that no apply may touch.
    testsupport::writeShareDB({{"photo", shareLocation("photo"), 0},
                               {"music", shareLocation("music"), 0},
                               {"video", shareLocation("video"), 0},
                               {"homes", shareLocation("homes"), 0},
                               {"docs", shareLocation("docs"), 0x01}});
}

std::string testFolder()
{
    // current_test_info() is null while no test runs, so this and what builds on it, inputFolder()
    // and inputFile(), can be used only from a fixture or a test body.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        // Parameterised tests have slashes in their names, which would otherwise split the name
        // into nested folders.
        c = c == '/' ? '_' : c;
    }
    return testsupport::sandboxRoot() + "-tool-inputs/" + name;
}

// A signal the tool sent was pending before the marker, and of pending
// signals the lowest number is taken first: SIGWINCH is above both that the
// tool sends, so the marker can only be recorded after them.
// The daemon's record holds every signal since it started, so a test that
// looks twice compares only what came after its last look.
void expectOnlyMarker(const testsupport::RecordingDaemon& daemon, const char* who)
{
    const size_t before = daemon.signalsReceived().size();
    kill(daemon.pid(), SIGWINCH);
    // kill() can return before the daemon has handled the marker, so the record is read only once
    // it has grown by at least one.
    const std::vector<int> received = daemon.waitForSignals(before + 1);
    const std::vector<int> since(received.begin() + static_cast<std::ptrdiff_t>(before),
                                 received.end());
    EXPECT_EQ(since, std::vector<int>{SIGWINCH}) << who << " was signalled";
}

std::string messageLine(const std::string& kind, const std::string& text)
{
    return "velk-indexfolder: " + kind + text + "\n";
}

}  // namespace

std::string volumePath()
{
    return rooted("/volume1");
}

std::string diskPath(const std::string& sharePath)
{
    return volumePath() + sharePath;
}

// The name is what follows the last slash: "/docs/reports/2024" gives "2024". A path with no slash
// is its own name, as npos + 1 wraps to 0. A default entry has the fixed name whatever its path.
Json::Value entry(const std::string& path, bool photo, bool music, bool video, bool isDefault)
{
    return testsupport::indexFolderEntry(
        isDefault ? "Default Folder" : path.substr(path.rfind('/') + 1), path, photo, music, video,
        isDefault);
}

Json::Value defaultEntry(const std::string& share)
{
    return testsupport::defaultEntry("/" + share, share == "photo", share == "music",
                                     share == "video");
}

Json::Value list(const std::vector<Json::Value>& entries)
{
    // Built as an array from the start, so that no entries give [] and not null.
    Json::Value value(Json::arrayValue);
    for (const Json::Value& element : entries) {
        value.append(element);
    }
    return value;
}

std::string styled(const Json::Value& value)
{
    return value.toStyledString();
}

::testing::AssertionResult isStrictJson(const std::string& text)
{
    Json::Features strict = Json::Features::strictMode();
    strict.strictRoot_ = false;  // RFC 8259 allows any value
    Json::Reader reader(strict);
    Json::Value value;
    if (!reader.parse(text, value, false)) {
        return ::testing::AssertionFailure() << reader.getFormattedErrorMessages() << "in:\n"
                                             << text.substr(0, 2000);
    }
    // The reader in strict mode stops after the value; nothing may follow it.
    const std::size_t end = static_cast<std::size_t>(value.getOffsetLimit());
    // Whitespace may follow, such as the newline styled() ends with; in "[] x" the value ends at
    // offset 2, and the x at offset 3 fails the check.
    if (text.find_first_not_of(" \t\r\n", end) != std::string::npos) {
        return ::testing::AssertionFailure() << "text after the value at " << end << " in:\n"
                                             << text.substr(0, 2000);
    }
    return ::testing::AssertionSuccess();
}

std::string inputFolder()
{
    const std::string folder = testFolder();
    testsupport::makeDirs(folder);
    return folder;
}

std::string inputFile(const std::string& name, const std::string& content)
{
    const std::string path = inputFolder() + "/" + name;
    testsupport::writeFile(path, content);
    chmod(path.c_str(), 0644);
    return path;
}

std::string errorLine(const std::string& text)
{
    return messageLine("error: ", text);
}

std::string warningLine(const std::string& text)
{
    return messageLine("warning: ", text);
}

std::string answerLine(const std::string& text)
{
    return messageLine("", text);
}

// Each run logs its arguments before it counts the lines, so it counts itself: for run 2 the first
// run finds one line and returns, the second finds two and kills $PPID, the process that started
// the script. The log must hold no earlier runs, or the count no longer matches the run number.
void installIndexerThatKillsItsCallerAtRun(int run)
{
    const std::string log = testsupport::indexerLogPath();
    testsupport::writeFile(testsupport::indexerToolPath(),
                           "#!/bin/sh\n"
                           "printf '%s\\n' \"$*\" >> '" +
                               log +
                               "'\n"
                               "if [ \"$(wc -l < '" +
                               log + "')\" -eq " + std::to_string(run) +
                               " ]; then kill -KILL \"$PPID\"; fi\n");
    chmod(testsupport::indexerToolPath().c_str(), 0755);
}

void addShare(const std::string& name, const std::string& location, uint32_t status)
{
    // The database is rewritten whole with the new record last; a name already there is not looked
    // for and gets a second record.
    std::vector<testsupport::ShareEntry> shares = testsupport::readShareDB();
    shares.push_back({name, location, status});
    testsupport::writeShareDB(shares);
}

void ToolDeviceTest::SetUp()
{
    SandboxTest::SetUp();
    // The input folder lies outside the sandbox, so it is cleared here: files left by a run that
    // ended before TearDown() would turn up in this test.
    testsupport::removeTree(testFolder());
    layOutVolume();
    testsupport::installRecordingIndexer();
    indexDaemon_ =
        std::make_unique<testsupport::RecordingDaemon>(testsupport::indexDaemonPidFile());
    mediaServer_ =
        std::make_unique<testsupport::RecordingDaemon>(testsupport::mediaServerPidFile());
}

void ToolDeviceTest::TearDown()
{
    // From here on the pointers are null, so signals must be checked in the test body, before this
    // runs.
    indexDaemon_.reset();
    mediaServer_.reset();
    testsupport::removeTree(testFolder());
}

void ToolDeviceTest::storeList(const Json::Value& folders)
{
    testsupport::writeFile(testsupport::confPath(), styled(folders));
}

bool ToolDeviceTest::confFileExists() const
{
    return testsupport::pathExists(testsupport::confPath());
}

Json::Value ToolDeviceTest::storedList() const
{
    return parseJson(testsupport::readFile(testsupport::confPath()));
}

void ToolDeviceTest::setShareStatus(const std::string& share, uint32_t status)
{
    std::vector<testsupport::ShareEntry> shares = testsupport::readShareDB();
    // The loop does not stop at a match, and a name that is not there leaves all status words as
    // they were, without an error.
    for (testsupport::ShareEntry& record : shares) {
        if (record.name == share) {
            record.status = status;
        }
    }
    testsupport::writeShareDB(shares);
}

ToolResult ToolDeviceTest::runUnchanged(const Args& args, const ToolRun& run)
{
    const SandboxSnapshot before = snapshotSandbox();
    const ToolResult result = runTool(args, run);
    // An empty string means no difference. EXPECT_EQ lets the test go on, so the caller still gets
    // the result to check.
    EXPECT_EQ(differences(before, snapshotSandbox()), "") << describe(args, result);
    return result;
}

std::vector<int> ToolDeviceTest::indexDaemonSignals(size_t count) const
{
    return indexDaemon_->waitForSignals(count);
}

std::vector<int> ToolDeviceTest::mediaServerSignals(size_t count) const
{
    return mediaServer_->waitForSignals(count);
}

// The markers stay in the records: after this call indexDaemonSignals() and mediaServerSignals()
// include a SIGWINCH.
void ToolDeviceTest::expectNoSignals() const
{
    expectOnlyMarker(*indexDaemon_, "the indexing daemon");
    expectOnlyMarker(*mediaServer_, "the media server");
}

}  // namespace tooltest
