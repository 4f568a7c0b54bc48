// SPDX-License-Identifier: MIT
#include "check/device_findings.h"

#include "check/entry_findings.h"
#include "check/leftover_findings.h"
#include "check/share_bit_findings.h"

namespace VELKIndexUtils {

void checkDeviceAgainstList(const Json::Value& stored, Json::Value& findings)
{
    // Checked in place: the list is not copied.
    static const Json::Value kEmptyList(Json::arrayValue);
    const Json::Value& list = stored.isArray() ? stored : kEmptyList;
    checkStoredEntries(list, findings);
    checkShareBits(list, findings);
    checkLeftovers(findings);
}

}  // namespace VELKIndexUtils
