// SPDX-License-Identifier: MIT
#include "support/json_test_helpers.h"

#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

// The old reader and the value's own styled text: the polymorphic builders
// of jsoncpp trip UndefinedBehaviorSanitizer's type check across the library
// boundary.
bool parseInto(const std::string& text, Json::Value& value, std::string* errors)
{
    Json::Reader reader;
    const bool parsed = reader.parse(text, value, true);
    if (!parsed && errors != nullptr) {
        *errors = reader.getFormattedErrorMessages();
    }
    return parsed;
}

}  // namespace

Json::Value parseJson(const std::string& text)
{
    Json::Value value;
    std::string errors;
    if (!parseInto(text, value, &errors)) {
        throw std::invalid_argument("no JSON in the test's text: " + errors + "in:\n" +
                                    text.substr(0, 2000));
    }
    return value;
}

Json::Value indexFolderEntry(const std::string& name, const std::string& path, bool photo,
                             bool music, bool video, bool isDefault)
{
    // Built here, not with the library's own builder, so that expected
    // entries stay independent of what they check.
    Json::Value entry = pathEntry(path);
    entry["name"] = name;
    const std::pair<const char*, bool> flags[] = {
        {"photo", photo}, {"music", music}, {"video", video}, {"default", isDefault}};
    for (const auto& [member, value] : flags) {
        entry[member] = value;
    }
    return entry;
}

Json::Value folderEntry(const std::string& path, bool music)
{
    return indexFolderEntry("folder", path, false, music, true, false);
}

Json::Value defaultEntry(const std::string& path, bool photo, bool music, bool video)
{
    return indexFolderEntry("Default Folder", path, photo, music, video, true);
}

Json::Value pathEntry(const std::string& path)
{
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    return entry;
}

Json::Value taggedEntry(const std::string& path, int tag)
{
    Json::Value entry = pathEntry(path);
    entry["tag"] = tag;
    return entry;
}

Json::Value pathList(const std::vector<std::string>& paths)
{
    Json::Value list(Json::arrayValue);
    for (const auto& path : paths) {
        list.append(pathEntry(path));
    }
    return list;
}

bool survivesStorage(const std::string& text)
{
    Json::Value readBack;
    return parseInto(Json::Value(text).toStyledString(), readBack, nullptr) &&
           readBack.isString() && readBack.asString() == text;
}

bool allTextSurvivesStorage(const Json::Value& value)
{
    if (value.isString()) {
        return survivesStorage(value.asString());
    }
    if (value.isObject()) {
        for (const auto& name : value.getMemberNames()) {
            if (!survivesStorage(name) || !allTextSurvivesStorage(value[name])) {
                return false;
            }
        }
    }
    if (value.isArray()) {
        for (const auto& element : value) {
            if (!allTextSurvivesStorage(element)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace testsupport
