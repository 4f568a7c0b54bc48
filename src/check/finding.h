// SPDX-License-Identifier: MIT
// One finding of the device check: a JSON object whose "kind" names the rule
// it breaks, with the members that rule gives. Internal: not exported.
#ifndef VELK_CHECK_FINDING_H
#define VELK_CHECK_FINDING_H

#include <json/json.h>

namespace VELKIndexUtils {

// {"kind": kind}
Json::Value makeFinding(const char* kind);

// {"kind": kind, "element": element, "entry": entry}: a finding about the
// stored entry at `element`.
Json::Value makeEntryFinding(const char* kind, const Json::Value& entry, Json::ArrayIndex element);

}  // namespace VELKIndexUtils

#endif  // VELK_CHECK_FINDING_H
