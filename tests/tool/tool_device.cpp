#include "tool_device.h"

#include <signal.h>
#include <unistd.h>

#include <memory>

#include "support/test_support.h"

namespace tooltest {

namespace {

using testsupport::rooted;

const char kVolume[] = "/volume1";

std::string shareLocation(const std::string& share)
{
    return rooted(std::string(kVolume) + "/" + share);
}

void makeLink(const std::string& target, const std::string& link)
{
    if (symlink(target.c_str(), link.c_str()) != 0) {
        throw std::runtime_error("symlink " + link + " failed");
    }
}

void layOutVolume()
{
    using testsupport::makeDirs;
    for (const char* share : {"photo", "music", "video", "homes", "docs"}) {
        makeDirs(shareLocation(share));
    }
    makeDirs(diskPath("/photo/2024/trip"));
    makeDirs(diskPath("/music/recordings/live"));
    // A folder reached through a symbolic link counts as a folder.
    makeLink("recordings/live", diskPath("/music/live"));
    makeDirs(diskPath("/docs/reports/2024/q1"));
    makeDirs(diskPath("/homes/anna"));
    testsupport::writeFile(diskPath("/docs/readme.txt"), "not a folder\n");

    makeLink(shareLocation("photo"), rooted("/var/services/photo"));
    makeLink(shareLocation("music"), rooted("/var/services/music"));
    makeLink(shareLocation("video"), rooted("/var/services/video"));

    // docs carries another status bit that no apply may touch.
    testsupport::writeShareDB({{"photo", shareLocation("photo"), 0},
                               {"music", shareLocation("music"), 0},
                               {"video", shareLocation("video"), 0},
                               {"homes", shareLocation("homes"), 0},
                               {"docs", shareLocation("docs"), 0x01}});
}

std::string testFolder()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    return testsupport::sandboxRoot() + "-tool-inputs/" + name;
}

// A signal the tool sent was pending before the marker, and of pending
// signals the lowest number is taken first: SIGWINCH is above both that the
// tool sends, so the marker can only be recorded after them.
void expectOnlyMarker(const testsupport::RecordingDaemon& daemon, const char* who)
{
    kill(daemon.pid(), SIGWINCH);
    EXPECT_EQ(daemon.waitForSignals(1), std::vector<int>{SIGWINCH}) << who << " was signalled";
}

}  // namespace

std::string diskPath(const std::string& sharePath)
{
    return rooted(std::string(kVolume) + sharePath);
}

Json::Value entry(const std::string& path, bool photo, bool music, bool video, bool isDefault)
{
    Json::Value value(Json::objectValue);
    value["name"] = isDefault ? "Default Folder" : path.substr(path.rfind('/') + 1);
    value["path"] = path;
    value["photo"] = photo;
    value["music"] = music;
    value["video"] = video;
    value["default"] = isDefault;
    return value;
}

Json::Value defaultEntry(const std::string& share)
{
    return entry("/" + share, share == "photo", share == "music", share == "video", true);
}

Json::Value list(const std::vector<Json::Value>& entries)
{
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

Json::Value parseJson(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        << errors << "\nin:\n"
        << text;
    return value;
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
    return path;
}

void ToolDeviceTest::SetUp()
{
    testsupport::resetSandbox();
    testsupport::removeTree(testFolder());
    layOutVolume();
    testsupport::installRecordingIndexer();
    indexDaemon_ =
        std::make_unique<testsupport::RecordingDaemon>(rooted("/var/run/velkindexd.pid"));
    mediaServer_ = std::make_unique<testsupport::RecordingDaemon>(rooted("/var/run/dms.pid"));
}

void ToolDeviceTest::TearDown()
{
    indexDaemon_.reset();
    mediaServer_.reset();
    testsupport::removeTree(testFolder());
}

void ToolDeviceTest::storeList(const Json::Value& folders)
{
    testsupport::writeFile(rooted("/usr/velk/etc/index_folder.conf"), styled(folders));
}

bool ToolDeviceTest::confFileExists() const
{
    return testsupport::pathExists(rooted("/usr/velk/etc/index_folder.conf"));
}

Json::Value ToolDeviceTest::storedList() const
{
    return parseJson(testsupport::readFile(rooted("/usr/velk/etc/index_folder.conf")));
}

std::vector<int> ToolDeviceTest::indexDaemonSignals(size_t count) const
{
    return indexDaemon_->waitForSignals(count);
}

std::vector<int> ToolDeviceTest::mediaServerSignals(size_t count) const
{
    return mediaServer_->waitForSignals(count);
}

void ToolDeviceTest::expectNoSignals() const
{
    expectOnlyMarker(*indexDaemon_, "the indexing daemon");
    expectOnlyMarker(*mediaServer_, "the media server");
}

}  // namespace tooltest
