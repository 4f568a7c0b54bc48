/*
 * Fills the sandbox with what the library expects of a device: shares with real folders, and an
 * executable at the indexer's path. The sandbox has to be prepared first, since a reset wipes
 * everything installed here. To count indexer runs, the tool is swapped for a logging script and
 * then put back.
 */
#include "support/device_setup.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <sstream>

#include "support/bench_sandbox.h"
#include "support/entry_lists.h"

namespace benchsupport {

void prepareHostDevice()
{
    static const bool prepared = [] {
        resetSandbox();
        return true;
    }();
    (void)prepared;
}

void writeShareDatabase(const std::vector<Share>& shares)
{
    // The stand-in's database: one share per line, name, location and
    // status in hexadecimal, separated by tabs.
    std::ostringstream text;
    for (const Share& share : shares) {
        makeDirs(share.location);
        // Eight hex digits at most for 32 bits, so 16 bytes suffice; status 255 becomes "ff".
        char status[16];
        std::snprintf(status, sizeof status, "%x", share.status);
        text << share.name << '\t' << share.location << '\t' << status << '\n';
    }
    writeFile(rooted("/var/lib/velk/shares.db"), text.str());
}

std::vector<Share> numberedShares(std::size_t count, uint32_t status)
{
    std::vector<Share> shares;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = shareName(i);
        shares.push_back({name, rooted("/volume1/") + name, status});
    }
    return shares;
}

std::string indexerPath()
{
    return rooted("/usr/velk/bin/velkindex");
}

void installNoopIndexer()
{
    copyExecutable(VELK_BENCH_NOOP_TOOL, indexerPath());
}

std::size_t indexerRunsOf(const std::function<void()>& run)
{
    const std::string log = rooted("/var/lib/velk/indexer-runs.log");
    const std::string script = rooted("/var/lib/velk/count-runs.sh");
    // The script appends, so a log left by an earlier call would be counted again.
    removeFile(log);
    writeFile(script, "#!/bin/sh\necho \"$1\" >> '" + log + "'\n");
    copyExecutable(script, indexerPath());
    run();
    installNoopIndexer();
    // No log exists if the tool never ran, and the count stays 0. Runs still going when run()
    // returns may be missed.
    std::ifstream lines(log);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        ++count;
    }
    return count;
}

}  // namespace benchsupport
