// SPDX-License-Identifier: MIT
// The findings of the device check that follow from a stored list already
// read: those of its entries, of the share bits, and of what interrupted
// applies left behind. velk-indexfolder reads the stored file once and hands
// its list here; IndexFolderCheck reads it for a caller that has not.
// Internal: velk-indexfolder reaches it through the private version node.
#ifndef VELK_DEVICE_FINDINGS_H
#define VELK_DEVICE_FINDINGS_H

#include <json/json.h>

namespace VELKIndexUtils {

// Appends, in this order, the findings of checkStoredEntries, of
// checkShareBits and of checkLeftovers. `stored` is the list as
// IndexFolderConfOpen gives it, also of a damaged file: a value that is not
// an array counts as the empty list. Only reads, and never the stored file.
void checkDeviceAgainstList(const Json::Value& stored, Json::Value& findings);

}  // namespace VELKIndexUtils

#endif  // VELK_DEVICE_FINDINGS_H
