// SPDX-License-Identifier: MIT
// The least an apply of a list does, for the apply's figures: one parse of
// the stored list, one look-up per share and one stat per entry, the
// crash-safe write of the pairs it owes before the list, the crash-safe save
// (or, when the file holds the text already, the compare and the fsyncs),
// the signals; when it owes runs, the runs themselves (the caller's: bare
// spawns, or none), one walk of the shares and the removal of the queue with
// an fsync of its directory.
#ifndef VELK_BENCH_APPLY_FLOOR_H
#define VELK_BENCH_APPLY_FLOOR_H

#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

namespace baseline {

// The disk paths of the folders, each share looked up once, each folder
// stat'ed (failing the benchmark for one that is not there).
std::vector<std::string> checkedDiskPaths(const Json::Value& folders);

// The styled text of a list, made once: call it before any timed run.
const std::string& styledTextOf(const Json::Value& folders);

// The apply of `changed` (all of them owed runs, or none) at its floor.
// `stored`: the file holds the list already. `runTheTool` gets the disk
// paths of the folders owed runs.
void applyAtTheFloor(const Json::Value& folders, const Json::Value& changed, bool stored,
                     const std::function<void(const std::vector<std::string>&)>& runTheTool);

}  // namespace baseline

#endif  // VELK_BENCH_APPLY_FLOOR_H
