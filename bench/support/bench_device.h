// SPDX-License-Identifier: MIT
// The device that the benchmarks see, laid out with the tests' support: the
// sandbox of this build, shares in the stand-in's share database with their
// folders on disk, a no-op indexer tool and live daemons behind both pid
// files.
#ifndef VELK_BENCH_DEVICE_H
#define VELK_BENCH_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/host_device.h"
#include "support/test_support.h"

namespace benchsupport {

using testsupport::rooted;

// Prints the message and ends the process: a benchmark whose setup is wrong
// must not report figures.
[[noreturn]] void fail(const std::string& message);

// Empties the sandbox and lays out the device folders, once per process.
void prepareSandbox();

// Shares "share0000" .. with locations rooted("/volume1/<name>").
std::vector<testsupport::ShareEntry> numberedShares(std::size_t count, uint32_t status = 0);
// Replaces the stand-in's share database with these shares and creates
// their locations.
void installShares(const std::vector<testsupport::ShareEntry>& shares);

// Installs at testsupport::indexerToolPath() the no-op tool of this build
// (in a cross build, the launcher that runs it under the emulator).
void installNoopIndexer();
// The runs of the indexer tool that `run` makes, as the tests' recording
// indexer logs them; the no-op program is back afterwards.
std::size_t indexerRunsOf(const std::function<void()>& run);

// Starts the indexing daemon and the media server, recording daemons that
// write their pid files, once per process; they live until it ends.
void startDaemons();
// Reads what the daemons reported so far, so that their report pipes never
// fill. Untimed: call it between timed calls.
void drainDaemonReports();

}  // namespace benchsupport

#endif  // VELK_BENCH_DEVICE_H
