// SPDX-License-Identifier: MIT
// The least way of finding the folders of a list on disk: the share service
// asked once per share, not once per entry.
#ifndef VELK_BENCH_DISK_PATHS_H
#define VELK_BENCH_DISK_PATHS_H

#include <string>
#include <vector>

#include <json/json.h>

namespace baseline {

// The disk path of each entry's folder, in order; "" where the share is
// unknown.
std::vector<std::string> diskPathsOf(const Json::Value& folders);

// Whether a folder is at the disk path: one stat.
bool isFolder(const std::string& diskPath);

}  // namespace baseline

#endif  // VELK_BENCH_DISK_PATHS_H
