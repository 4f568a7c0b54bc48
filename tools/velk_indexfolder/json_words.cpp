// SPDX-License-Identifier: MIT
#include "json_words.h"

#include <cstring>

#include "json_output.h"

namespace indexfolder {

// Puts JSON values into words for messages: the three numeric types share one phrase, text is
// quoted by the JSON writer itself, and a member is looked up without being created.
const char* jsonTypeName(const Json::Value& value)
{
    switch (value.type()) {
        case Json::nullValue: return "null";
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue: return "a number";
        case Json::stringValue: return "a string";
        case Json::booleanValue: return "a boolean";
        case Json::arrayValue: return "an array";
        case Json::objectValue: return "an object";
    }
    return "a value";
}

std::string quotedJson(std::string_view text)
{
    return compactJson(Json::Value(std::string(text)));
}

const Json::Value* memberOf(const Json::Value& object, const char* name)
{
    // JsonCpp's find accepts only objects and null values, so an array or a number has to be
    // turned away first.
    if (!object.isObject()) {
        return nullptr;
    }
    return object.find(name, name + std::strlen(name));
}

}  // namespace indexfolder
