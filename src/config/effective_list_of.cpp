// SPDX-License-Identifier: MIT
// The effective index folder list: the default entries of the media shares
// that resolve, carrying the media flags stored for them, then the stored
// entries that are not default entries, in stored order.
//
// Members are read with the inserting operator[] on purpose: a member that an
// element lacks is added to it as null, and callers see those null members in
// the result (a stored entry without "default" comes back with
// "default": null, a null stored element as {"default": null}).
#include "config/effective_list.h"

#include <velk/indexutils.h>

#include "config/index_folder_entry.h"

namespace VELKIndexUtils {

namespace {

constexpr const char* kMediaShareNames[] = {"photo", "music", "video"};
constexpr const char* kMediaFlags[] = {"photo", "music", "video"};

// "default" read as a boolean. A value with no boolean reading (a string, an
// array, an object) counts as false instead of making the reader throw.
bool readsAsTrue(const Json::Value& value)
{
    const bool hasBooleanReading = value.isNull() || value.isBool() || value.isNumeric();
    return hasBooleanReading && value.asBool();
}

Json::Value defaultEntries()
{
    Json::Value entries(Json::arrayValue);
    for (const char* name : kMediaShareNames) {
        Json::Value entry = createDefaultShareRule(name, FALSE);
        if (entry.isMember("path")) {
            entries.append(entry);
        }
    }
    return entries;
}

// Both members are read from every element, so each one that lacks "path" or
// "default" gains it as null, and callers see it in the result. A "path"
// that is not a string never matches.
bool isDefaultEntryWithPath(Json::Value& element, const std::string& storedPath)
{
    const bool isDefault = readsAsTrue(element["default"]);
    const Json::Value& elementPath = element["path"];
    return isDefault && elementPath.isString() &&
           storedPathMatchesDefault(elementPath.asString(), storedPath);
}

// Hands the stored media flags, whatever their type, to every default entry
// of the result with the same path (also one stored with a trailing "/"). A
// missing or null "path" reads as "", as the string reading of null gives it;
// any other "path" that is not a string matches nothing. The stored entry
// itself is never added.
void applyStoredDefaultEntry(Json::Value& storedEntry, Json::Value& result)
{
    const Json::Value& storedPath = storedEntry["path"];
    if (!storedPath.isString() && !storedPath.isNull()) {
        return;
    }
    const std::string path = storedPath.isString() ? storedPath.asString() : std::string();
    for (Json::ArrayIndex i = 0; i < result.size(); ++i) {
        Json::Value& element = result[i];
        if (isDefaultEntryWithPath(element, path)) {
            for (const char* flag : kMediaFlags) {
                element[flag] = storedEntry[flag];
            }
        }
    }
}

}  // namespace

Json::Value effectiveListOf(Json::Value&& storedList)
{
    Json::Value result = defaultEntries();

    Json::Value stored = std::move(storedList);
    // Only an array has elements; a stored object is taken as holding none.
    if (!stored.isArray()) {
        return result;
    }
    const Json::ArrayIndex count = stored.size();
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        Json::Value& element = stored[i];
        // Elements that are neither objects nor null cannot hold members.
        if (!element.isObject() && !element.isNull()) {
            continue;
        }
        // On a null element this makes it {"default": null}. An element
        // moved into the result is looked at no more.
        if (readsAsTrue(element["default"])) {
            applyStoredDefaultEntry(element, result);
        } else {
            result.append(std::move(element));
        }
    }
    return result;
}

}  // namespace VELKIndexUtils
