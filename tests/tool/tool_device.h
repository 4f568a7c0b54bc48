// The small device the tool tests run against: a volume with the shares
// photo, music, video, homes and docs, a few folders (one behind a symbolic
// link, one regular file), the three service links, the recording indexer
// and the two daemons behind their pid files.
#ifndef VELK_TOOL_DEVICE_H
#define VELK_TOOL_DEVICE_H

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "sandbox_snapshot.h"
#include "support/host_device.h"
#include "tool_process.h"

namespace tooltest {

// Disk path of a share path on the test volume: "/docs/reports" ->
// <sandbox>/volume1/docs/reports.
std::string diskPath(const std::string& sharePath);

// An index folder entry as callers write them.
Json::Value entry(const std::string& path, bool photo, bool music, bool video,
                  bool isDefault = false);
// The default entry of a media share ("photo", "music" or "video").
Json::Value defaultEntry(const std::string& share);
Json::Value list(const std::vector<Json::Value>& entries);

std::string styled(const Json::Value& value);
// Parses text that must be JSON; a failed parse fails the test.
Json::Value parseJson(const std::string& text);

// The test's own folder for input files, outside the sandbox so that inputs
// are no part of the device snapshot; created on first use.
std::string inputFolder();
// Writes a file into it and returns its path.
std::string inputFile(const std::string& name, const std::string& content);

class ToolDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores a list as the configuration file, as a save would leave it.
    void storeList(const Json::Value& folders);
    bool confFileExists() const;
    Json::Value storedList() const;

    // The signals each daemon received so far, waiting for at least `count`.
    std::vector<int> indexDaemonSignals(size_t count) const;
    std::vector<int> mediaServerSignals(size_t count) const;

    // Checks that no signal reached either daemon: sends each a marker
    // signal that the tool never sends and checks that the marker is all it
    // received.
    void expectNoSignals() const;

    std::unique_ptr<testsupport::RecordingDaemon> indexDaemon_;
    std::unique_ptr<testsupport::RecordingDaemon> mediaServer_;
};

}  // namespace tooltest

#endif  // VELK_TOOL_DEVICE_H
