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
        // The quoted text is cut to 2000 bytes, so a large input cannot swamp the failure message.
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
    // The reader's default features accept a bare string as the document root, so the text needs
    // no array or object around it. A parse failure is just a "no" here, hence no error string.
    return parseInto(Json::Value(text).toStyledString(), readBack, nullptr) &&
           readBack.isString() && readBack.asString() == text;
}

// Walks the value depth first and stops at the first string that fails. Numbers, booleans, null
// and empty containers hold no text and fall through to true.
bool allTextSurvivesStorage(const Json::Value& value)
{
    if (value.isString()) {
        return survivesStorage(value.asString());
    }
    if (value.isObject()) {
        for (const auto& name : value.getMemberNames()) {
            // Member names are written as JSON strings too, so a name can fail even where its
            // value is fine.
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

// Draws a type, then recurses with a smaller depth for containers. All choices come from the
// caller's generator, which each draw advances.
Json::Value randomJsonValue(std::mt19937& random, int depth)
{
    // Gives 0 to below - 1, so `below` must be positive.
    const auto pick = [&](int below) { return static_cast<int>(random() % below); };
    // Makes 0 to 11 bytes. About one in four is drawn from all 256 values, the others are
    // lowercase letters, so many strings mix plain text with control bytes or broken UTF-8.
    const auto text = [&] {
        std::string made;
        for (int i = pick(12); i > 0; --i) {
            made += static_cast<char>(pick(4) == 0 ? pick(256) : 'a' + pick(26));
        }
        return made;
    };
    // At depth 0 only the six scalar cases can come up, which ends the recursion. Above that, 6 is
    // an object while 7 and 8 both land in the default, so arrays are twice as likely as objects.
    switch (depth > 0 ? pick(9) : pick(6)) {
        case 0: return Json::Value();
        case 1: return Json::Value(pick(2) == 0);
        // The generator gives 32 bits; the factor 4096 takes the result to about 2^44 either side
        // of zero, past the 32-bit range but well inside Int64.
        case 2: return Json::Value(Json::Int64(random()) - Json::Int64(random()) * 4096);
        // The shift is 0 to 32, so the 32-bit draw reaches the top bit of a UInt64 without losing
        // any.
        case 3: return Json::Value(Json::UInt64(random()) << pick(33));
        case 4: return Json::Value(text());
        // The added 1 keeps the divisor between 1 and 1000, never zero.
        case 5: return Json::Value(static_cast<double>(random()) / (1 + pick(1000)));
        case 6: {
            Json::Value object(Json::objectValue);
            for (int i = pick(5); i > 0; --i) {
                // A name drawn twice, the empty one for instance, replaces the earlier member, so
                // the object may end up smaller than the number drawn.
                object[text()] = randomJsonValue(random, depth - 1);
            }
            return object;
        }
        default: {
            Json::Value array(Json::arrayValue);
            for (int i = pick(2) == 0 ? pick(30) : pick(5); i > 0; --i) {
                // Two elements in three are made at depth 0, and so are scalars, which keeps long
                // arrays from multiplying at each level.
                array.append(randomJsonValue(random, pick(3) == 0 ? depth - 1 : 0));
            }
            return array;
        }
    }
}

}  // namespace testsupport
