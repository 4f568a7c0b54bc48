// SPDX-License-Identifier: MIT
#include "support/bench_device.h"

#include "support/entry_lists.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace benchsupport {

// Aborts instead of returning, so callers need no error path and no figure is taken from a broken
// setup.
void fail(const std::string& message)
{
    std::fprintf(stderr, "benchmark setup failed: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

void prepareSandbox()
{
    // The static's initializer runs once per process, so later calls leave the sandbox's contents
    // alone.
    static const bool prepared = [] {
        testsupport::resetSandbox();
        return true;
    }();
    (void)prepared;
}

std::vector<testsupport::ShareEntry> numberedShares(std::size_t count, uint32_t status)
{
    std::vector<testsupport::ShareEntry> shares;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = shareName(i);
        shares.push_back({name, rooted("/volume1/") + name, status});
    }
    return shares;
}

void installShares(const std::vector<testsupport::ShareEntry>& shares)
{
    for (const testsupport::ShareEntry& share : shares) {
        testsupport::makeDirs(share.location);
    }
    testsupport::writeShareDB(shares);
}

void installNoopIndexer()
{
    // A symbolic link: the program stays where the build put it, so that a
    // launcher script finds the files beside it.
    const std::string path = testsupport::indexerToolPath();
    // symlink fails when the path already exists. The result is ignored because having nothing to
    // remove is fine.
    std::remove(path.c_str());
    if (symlink(VELK_BENCH_NOOP_TOOL, path.c_str()) != 0) {
        fail("cannot install the no-op indexer tool at " + path);
    }
}

std::size_t indexerRunsOf(const std::function<void()>& run)
{
    // The old log goes first, so that only the runs made by `run` are counted. The no-op tool is
    // put back before the log is read.
    std::remove(testsupport::indexerLogPath().c_str());
    testsupport::installRecordingIndexer();
    run();
    installNoopIndexer();
    return testsupport::indexerRuns().size();
}

namespace {

// Owns the daemons until the process exits. A list that is not empty also tells startDaemons that
// they are running.
std::vector<std::unique_ptr<testsupport::RecordingDaemon>>& daemons()
{
    static std::vector<std::unique_ptr<testsupport::RecordingDaemon>> running;
    return running;
}

}  // namespace

void startDaemons()
{
    if (!daemons().empty()) {
        return;
    }
    // Done before the daemons start, so that a later prepareSandbox call cannot reset the sandbox
    // under them.
    prepareSandbox();
    for (const std::string& pidFile :
         {testsupport::indexDaemonPidFile(), testsupport::mediaServerPidFile()}) {
        daemons().push_back(std::make_unique<testsupport::RecordingDaemon>(pidFile));
    }
}

void drainDaemonReports()
{
    for (const auto& daemon : daemons()) {
        // The signals are read and dropped.
        daemon->signalsReceived();
    }
}

}  // namespace benchsupport
