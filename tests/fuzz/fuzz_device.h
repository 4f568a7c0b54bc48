// SPDX-License-Identifier: MIT
// The small device every harness works on: shares of the recording fake
// platform whose locations are real folders in the sandbox, with folders,
// symbolic links and a regular file inside them, and the photo service link.
#ifndef VELK_FUZZ_DEVICE_H
#define VELK_FUZZ_DEVICE_H

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzdevice {

struct Share {
    std::string name;
    std::string location;  // absolute, inside the sandbox, no trailing "/"
};

// The shares of the device, in the share database's order.
const std::vector<Share>& shares();

// Lays out the sandbox once per process: the device folders, the shares'
// folders and the photo service link.
void layOutOnce();

// Forgets what the fake recorded and registers the shares again, with the
// given status words (one per share; missing ones are 0).
void resetPlatform(const std::vector<uint32_t>& statuses = {});

// Share paths worth trying: existing folders, a symbolic link inside the
// share and one leading out of it, a regular file, missing folders, unknown
// shares, "." and "..", repeated and trailing "/", bytes that are not UTF-8.
const std::vector<std::string>& interestingPaths();

}  // namespace fuzzdevice

#endif  // VELK_FUZZ_DEVICE_H
