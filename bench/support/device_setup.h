// The device that the benchmarks over the host stand-in see: the sandbox
// laid out once per process, shares in the stand-in's share database, their
// folders on disk and a no-op indexer tool.
#ifndef VELK_BENCH_DEVICE_SETUP_H
#define VELK_BENCH_DEVICE_SETUP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace benchsupport {

// Empties the sandbox and lays out the device folders, once per process.
void prepareHostDevice();

struct Share {
    std::string name;
    std::string location;  // a folder inside the sandbox
    uint32_t status = 0;
};

// Replaces the stand-in's share database with these shares and creates
// their locations.
void writeShareDatabase(const std::vector<Share>& shares);

// Shares "share0000" .. with locations rooted("/volume1/<name>").
std::vector<Share> numberedShares(std::size_t count, uint32_t status = 0);

// Installs the no-op program as rooted("/usr/velk/bin/velkindex").
void installNoopIndexer();
std::string indexerPath();

// The runs of the indexer tool that `run` makes: a script that counts them
// stands in for the tool meanwhile; the no-op program is back afterwards.
std::size_t indexerRunsOf(const std::function<void()>& run);

}  // namespace benchsupport

#endif  // VELK_BENCH_DEVICE_SETUP_H
