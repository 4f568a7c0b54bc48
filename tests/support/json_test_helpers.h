// SPDX-License-Identifier: MIT
// JSON in tests: parsing the texts tests write, building index folder
// entries and lists, telling which text the configuration file can keep,
// naming table cases and joining event logs. No GoogleTest: benchmarks and
// fuzz harnesses use these too (library velktestsandbox).
#ifndef VELK_JSON_TEST_HELPERS_H
#define VELK_JSON_TEST_HELPERS_H

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include <json/json.h>

namespace testsupport {

// Parses a JSON text written in a test (comments allowed). Throws
// std::invalid_argument, naming the text, when it is no JSON: a test that
// meets one fails with that message.
Json::Value parseJson(const std::string& text);

// A value of up to `depth` levels made from `random`, for comparing writers
// and readers: every type, numbers with a fraction too, strings of any
// bytes, arrays short and long (up to 29 elements: jsoncpp lays an array of
// 25 or more out otherwise).
Json::Value randomJsonValue(std::mt19937& random, int depth);

// ---- Entries and lists -------------------------------------------------

// An index folder entry with all six members.
Json::Value indexFolderEntry(const std::string& name, const std::string& path, bool photo,
                             bool music, bool video, bool isDefault);
// A non-default entry named "folder" that indexes video, and music when asked.
Json::Value folderEntry(const std::string& path, bool music = false);
// A default entry, as derived from a media share's service link.
Json::Value defaultEntry(const std::string& path, bool photo, bool music, bool video);
// An entry with "path" only.
Json::Value pathEntry(const std::string& path);
// An entry with "path" and a number "tag" that tells entries of one path apart.
Json::Value taggedEntry(const std::string& path, int tag = 0);
// A JSON array with one pathEntry for each path, in order.
Json::Value pathList(const std::vector<std::string>& paths);

// A JSON array of the values, in order: listOf(entryA, entryB).
template <typename... Values>
Json::Value listOf(const Values&... values)
{
    Json::Value list(Json::arrayValue);
    (list.append(Json::Value(values)), ...);
    return list;
}

// ---- What the configuration file keeps ---------------------------------

// True when `text`, written as the configuration file's writer writes a
// string and read back by the JSON reader, is the same bytes again. Judged by
// that round trip itself, not by a rule about the bytes.
bool survivesStorage(const std::string& text);
// True when every string of the value, member names included, survives.
bool allTextSurvivesStorage(const Json::Value& value);

// ---- Naming and joining ------------------------------------------------

// A test parameter name made of a case label: each byte that is not a letter or digit becomes '_'.
inline std::string caseName(std::string label)
{
    for (char& c : label) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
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
