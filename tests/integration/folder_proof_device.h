// SPDX-License-Identifier: MIT
// The device of the tests on folders that are gone, offline or out of reach:
// real share folders in the sandbox, the stand-in's share database and the
// recording indexer tool. Header-only, so that the reliability tests can use
// it as well. Everything lives in the sandbox (support/test_support.h).
#ifndef VELK_FOLDER_PROOF_DEVICE_H
#define VELK_FOLDER_PROOF_DEVICE_H

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <velk/indexutils.h>

#include "support/host_device.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

namespace folderproof {

inline std::string confDir()
{
    return testsupport::rooted("/usr/velk/etc");
}

inline std::string confPath()
{
    return confDir() + "/index_folder.conf";
}

// Writes the list as the stored file, without the library.
inline void storeList(const Json::Value& list)
{
    testsupport::writeFile(confPath(), list.toStyledString());
}

inline Json::Value storedList()
{
    return testsupport::parseJson(testsupport::readFile(confPath()));
}

// The file's bytes, or "<absent>": for "the file did not change".
inline std::string confBytes()
{
    return testsupport::pathExists(confPath()) ? testsupport::readFile(confPath()) : "<absent>";
}

// The names in the configuration folder other than the lock files, which
// stay once made: a journal or a temporary file left behind shows here.
inline std::vector<std::string> confFolderWithoutLocks()
{
    std::vector<std::string> names;
    for (const auto& name : testsupport::listDir(confDir())) {
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0) {
            names.push_back(name);
        }
    }
    return names;
}

// The two lines the recording indexer logs for one folder, "-D" first.
inline std::vector<std::string> runsOf(const std::string& diskPath)
{
    return {"-D " + diskPath + " -P media", "-A " + diskPath + " -P media"};
}

// The status word of every share, in database order.
inline std::vector<uint32_t> shareStatuses()
{
    std::vector<uint32_t> statuses;
    for (const auto& share : testsupport::readShareDB()) {
        statuses.push_back(share.status);
    }
    return statuses;
}

// The "path" of the entry that FindIndexFolderByPath chose, "<none>" when it
// found none; the result goes to `result`.
inline std::string lookUp(const Json::Value& list, const std::string& path, int& result)
{
    const Json::Value* found = nullptr;
    result = VELKIndexUtils::FindIndexFolderByPath(list, path.c_str(), &found);
    return found != nullptr ? (*found)["path"].asString() : std::string("<none>");
}

// Every signal the daemon took before a marker signal (SIGWINCH) sent now.
// Of pending signals the lower number is taken first, so nothing the library
// sent before can arrive after the marker.
inline std::vector<int> signalsBeforeMarker(const testsupport::RecordingDaemon& daemon)
{
    kill(daemon.pid(), SIGWINCH);
    for (size_t wanted = 1;; ++wanted) {
        const std::vector<int> received = daemon.waitForSignals(wanted);
        const auto marker = std::find(received.begin(), received.end(), SIGWINCH);
        if (marker != received.end()) {
            return std::vector<int>(received.begin(), marker);
        }
        if (received.size() < wanted) {
            ADD_FAILURE() << "the marker signal never arrived";
            return received;
        }
    }
}

// A fresh sandbox with the recording indexer and these shares, each with its
// location made as a real folder, and the folders made below them.
inline void layOutDevice(const std::vector<testsupport::ShareEntry>& shares,
                         const std::vector<std::string>& folders)
{
    testsupport::resetSandbox();
    testsupport::clearEvents();
    testsupport::clearSyslog();
    testsupport::installRecordingIndexer();
    for (const auto& share : shares) {
        testsupport::makeDirs(share.location);
    }
    for (const auto& folder : folders) {
        testsupport::makeDirs(testsupport::rooted(folder));
    }
    testsupport::writeShareDB(shares);
}

// The two shares that most proofs share: "docs" in rooted("/vol1/docs") with
// the folders a and b, and "films" on another volume, rooted("/vol2/films"),
// with the folder f; their status words as given, nothing stored yet.
inline void layOutDocsAndFilms(uint32_t docsStatus, uint32_t filmsStatus)
{
    layOutDevice({{"docs", testsupport::rooted("/vol1/docs"), docsStatus},
                  {"films", testsupport::rooted("/vol2/films"), filmsStatus}},
                 {"/vol1/docs/a", "/vol1/docs/b", "/vol2/films/f"});
}

}  // namespace folderproof

#endif  // VELK_FOLDER_PROOF_DEVICE_H
