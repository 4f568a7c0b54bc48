// SPDX-License-Identifier: MIT
#include "json_output.h"

namespace indexfolder {

namespace {

std::string written(const Json::Value& value, const char* indentation)
{
    Json::StreamWriterBuilder builder;
    builder["commentStyle"] = "None";
    builder["indentation"] = indentation;
    builder["emitUTF8"] = false;
    builder["useSpecialFloats"] = false;
    return Json::writeString(builder, value);
}

}  // namespace

std::string jsonDocument(const Json::Value& value)
{
    return written(value, "  ") + "\n";
}

std::string compactJson(const Json::Value& value)
{
    return written(value, "");
}

}  // namespace indexfolder
