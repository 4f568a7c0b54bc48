// SPDX-License-Identifier: MIT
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
#include "support/json_test_helpers.h"
#include "support/sandbox_test.h"
#include "tool_process.h"

namespace tooltest {

using Args = std::vector<std::string>;
using testsupport::parseJson;
using testsupport::rooted;

// The volume the shares live on, and the disk path of a share path on it:
// "/docs/reports" -> <sandbox>/volume1/docs/reports.
std::string volumePath();
std::string diskPath(const std::string& sharePath);

// An index folder entry as callers write them, named after its last folder.
Json::Value entry(const std::string& path, bool photo, bool music, bool video,
                  bool isDefault = false);
// The default entry of a media share ("photo", "music" or "video").
Json::Value defaultEntry(const std::string& share);
Json::Value list(const std::vector<Json::Value>& entries);

std::string styled(const Json::Value& value);
// True when `text` is one JSON value and nothing else, as RFC 8259 writes
// it (no comments); else fails the test with the reader's message.
::testing::AssertionResult isStrictJson(const std::string& text);

// The test's own folder for input files, outside the sandbox so that inputs
// are no part of the device snapshot; created on first use, readable by
// every user.
std::string inputFolder();
// Writes a file into it and returns its path.
std::string inputFile(const std::string& name, const std::string& content);

// "velk-indexfolder: error: " + text + "\n", and the same for the other kinds.
std::string errorLine(const std::string& text);
std::string warningLine(const std::string& text);
std::string answerLine(const std::string& text);

// Replaces the recording indexer by one that records its runs the same way
// and, at its run number `run` (from 1), kills the process that started it
// with SIGKILL: an apply interrupted as a power cut would.
void installIndexerThatKillsItsCallerAtRun(int run);

// Adds a share to the stand-in's database.
void addShare(const std::string& name, const std::string& location, uint32_t status);

class ToolDeviceTest : public testsupport::SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores a list as the configuration file, as a save would leave it.
    void storeList(const Json::Value& folders);
    bool confFileExists() const;
    Json::Value storedList() const;
    // The share database as the stand-in keeps it: name -> status word.
    void setShareStatus(const std::string& share, uint32_t status);

    // Runs the tool and checks that the sandbox is exactly as it was after.
    ToolResult runUnchanged(const Args& args, const ToolRun& run = {});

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
