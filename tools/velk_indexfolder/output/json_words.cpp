// SPDX-License-Identifier: MIT
#include "output/json_words.h"

#include <cstring>

#include "output/json_output.h"

namespace indexfolder {

// Quotes a text by printing it as a JSON value of its own, and looks up members without changing
// the object.
std::string quotedJson(std::string_view text)
{
    return compactJson(Json::Value(std::string(text)));
}

const Json::Value* memberOf(const Json::Value& object, const char* name)
{
    // find() accepts only an object or null, so other types are turned away first.
    if (!object.isObject()) {
        return nullptr;
    }
    return object.find(name, name + std::strlen(name));
}

}  // namespace indexfolder
