// SPDX-License-Identifier: MIT
// The stand-in's share database: one text file, read whole by every call and
// replaced whole by every store. Its path and format are described at the
// top of share_database.cpp.
#ifndef VELK_HOST_SHARE_DATABASE_H
#define VELK_HOST_SHARE_DATABASE_H

#include <cstdint>
#include <string>
#include <vector>

namespace velkhost {

struct StoredShare {
    std::string name;
    std::string location;
    uint32_t status = 0;
};

// Reads the well-formed shares of the database, in file order, the first
// line of a name winning over later ones. Returns 0 or an errno value
// (ENOENT when the file is missing).
int loadShares(std::vector<StoredShare>& shares);

// Reads the share of this name (its first line). Returns 0, ENOENT when the
// database holds no such share or is missing, or another errno value.
int findShare(const std::string& name, StoredShare& share);

// Replaces the location and status of the share named changed.name, keeping
// every other line of the file as it was. Returns 0 or an errno value:
// ENOENT for a share the database does not hold, EINVAL for a name or
// location that a line cannot hold.
int storeShare(const StoredShare& changed);

}  // namespace velkhost

#endif  // VELK_HOST_SHARE_DATABASE_H
