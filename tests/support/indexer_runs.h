// SPDX-License-Identifier: MIT
// What the indexer tool is handed, as both the recording indexer of the host
// stand-in (support/host_device.h) and the recording fake
// (fakeplatform::indexerRuns) give one run: its four arguments joined by
// single spaces, "-D <folder> -P media" or "-A <folder> -P media".
#ifndef VELK_INDEXER_RUNS_H
#define VELK_INDEXER_RUNS_H

#include <string>
#include <vector>

namespace testsupport {

// The two runs of one folder, "-D" before "-A", on the same disk path.
std::vector<std::string> reindexRuns(const std::string& diskPath);

// The disk path of one run of that form, or "" for a run of another form.
std::string folderOfRun(const std::string& run);

// True when a component of the path (between "/"s) is "." or "..".
bool hasDotComponent(const std::string& path);

}  // namespace testsupport

#endif  // VELK_INDEXER_RUNS_H
