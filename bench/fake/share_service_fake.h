// An in-memory share service and utility library for benchmarks that must
// not measure file or process costs. It records nothing, so that its own
// cost stays small and equal for the library and its baseline: shares live
// in a vector, records are allocated as a real share service would, and
// DORVUExec only counts its calls. Link it ahead of libvelkindexutils.
#ifndef VELK_BENCH_SHARE_SERVICE_FAKE_H
#define VELK_BENCH_SHARE_SERVICE_FAKE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace benchfake {

// Forgets every share and zeroes the counters.
void reset();
void addShare(const std::string& name, const std::string& location, uint32_t status = 0);
// The status of every share in the order they were added.
std::vector<uint32_t> statuses();
void setStatuses(const std::vector<uint32_t>& statuses);

// Calls of VELKShareSet, of DORVUExec and records not released yet, since
// the last reset().
std::size_t storeCount();
std::size_t execCount();
long liveRecords();

}  // namespace benchfake

#endif  // VELK_BENCH_SHARE_SERVICE_FAKE_H
