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
    finding["element"] = element;
    finding["entry"] = entry;
    return finding;
}

}  // namespace VELKIndexUtils
