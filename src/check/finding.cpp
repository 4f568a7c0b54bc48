// SPDX-License-Identifier: MIT
#include "check/finding.h"

namespace VELKIndexUtils {

Json::Value makeFinding(const char* kind)
{
    Json::Value finding(Json::objectValue);
    finding["kind"] = kind;
    return finding;
}

Json::Value makeEntryFinding(const char* kind, const Json::Value& entry, Json::ArrayIndex element)
{
    Json::Value finding = makeFinding(kind);
    // Signed, as a parsed number is: a caller comparing with one sees equals.
    finding["element"] = Json::Int64{element};
    finding["entry"] = entry;
    return finding;
}

}  // namespace VELKIndexUtils
