// SPDX-License-Identifier: MIT
// The classification of an apply done the plain way, to hold the library's
// own against: for every entry of the outer list, scan the inner list from
// its first element until the first one with the same "path", compared byte
// for byte. Elements that are not objects with a non-empty string "path"
// take no part, and a list that is no array counts as empty. Beside it, the
// rule of which shares keep their index folder bit, stated independently of
// the library.
//
// Library velktestreference: jsoncpp only, no GoogleTest, so that the unit
// tests, the fuzz harnesses and the benchmarks can all link it.
#ifndef VELK_REFERENCE_CLASSIFICATION_H
#define VELK_REFERENCE_CLASSIFICATION_H

#include <string>

#include <json/json.h>

namespace testsupport {

struct Classification {
    Json::Value added{Json::arrayValue};    // changed entries whose path is not stored
    Json::Value updated{Json::arrayValue};  // changed entries whose path is stored
    Json::Value deleted{Json::arrayValue};  // stored entries whose path the new list lacks
};

// Each list keeps the order of the list its entries come from, duplicates
// included, and holds whole copies of the entries.
Classification classifyByNestedScan(const Json::Value& stored, const Json::Value& newList,
                                    const Json::Value& changed);

// The "path" of an element that takes part: an object whose "path" is a
// non-empty string. False for any other element.
bool identifyingPath(const Json::Value& element, std::string* path);

// The shares whose index folder bit an apply leaves as it is: the media
// shares and the home folders, their names compared without regard to case.
bool isFixedShare(const std::string& name);

}  // namespace testsupport

#endif  // VELK_REFERENCE_CLASSIFICATION_H
