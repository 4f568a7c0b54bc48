// Small builders and checks that many tests share: parsing JSON texts,
// building index folder lists, naming table cases and joining event logs.
#ifndef VELK_JSON_TEST_HELPERS_H
#define VELK_JSON_TEST_HELPERS_H

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

namespace testsupport {

// Parses a JSON text written in a test; a text that does not parse fails the test.
inline Json::Value parseJson(const std::string& text)
{
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, value)) << text;
    return value;
}

// A JSON array of the values, in order: listOf(entryA, entryB).
template <typename... Values>
Json::Value listOf(const Values&... values)
{
    Json::Value list(Json::arrayValue);
    (list.append(Json::Value(values)), ...);
    return list;
}

// A JSON array with one entry holding only "path" for each path, in order.
inline Json::Value pathList(const std::vector<std::string>& paths)
{
    Json::Value list(Json::arrayValue);
    for (const auto& path : paths) {
        Json::Value entry;
        entry["path"] = path;
        list.append(entry);
    }
    return list;
}

// An entry with "path" and a number "tag" that tells entries of one path apart.
inline Json::Value taggedEntry(const std::string& path, int tag = 0)
{
    Json::Value value;
    value["path"] = path;
    value["tag"] = tag;
    return value;
}

// A non-default entry named "folder" that indexes video, and music when asked.
inline Json::Value folderEntry(const std::string& path, bool music = false)
{
    Json::Value value;
    value["name"] = "folder";
    value["path"] = path;
    value["photo"] = false;
    value["music"] = music;
    value["video"] = true;
    value["default"] = false;
    return value;
}

// A default entry, as derived from a media share's service link.
inline Json::Value defaultEntry(const std::string& path, bool photo, bool music, bool video)
{
    Json::Value entry;
    entry["name"] = "Default Folder";
    entry["path"] = path;
    entry["photo"] = photo;
    entry["music"] = music;
    entry["video"] = video;
    entry["default"] = true;
    return entry;
}

// A test parameter name made of a case label: each byte that is not a letter or digit becomes '_'.
inline std::string caseName(std::string label)
{
    for (char& c : label) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return label;
}

// The events of `first` followed by those of `second`.
inline std::vector<std::string> operator+(std::vector<std::string> first,
                                          const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace testsupport

#endif  // VELK_JSON_TEST_HELPERS_H
