// SPDX-License-Identifier: MIT
#include "json_output.h"

#include <sstream>

namespace indexfolder {

namespace {

constexpr char kDocumentIndentation[] = "  ";

// The one place of the settings of the command's JSON: strict, without
// comments, ASCII only.
Json::StreamWriterBuilder writerSettings(const char* indentation)
{
    Json::StreamWriterBuilder builder;
    builder["commentStyle"] = "None";
    builder["indentation"] = indentation;
    builder["emitUTF8"] = false;
    builder["useSpecialFloats"] = false;
    return builder;
}

}  // namespace

std::unique_ptr<Json::StreamWriter> documentWriter()
{
    return std::unique_ptr<Json::StreamWriter>(
        writerSettings(kDocumentIndentation).newStreamWriter());
}

std::string jsonDocument(const Json::Value& value)
{
    std::ostringstream out;
    documentWriter()->write(value, &out);
    out << '\n';
    return out.str();
}

std::string compactJson(const Json::Value& value)
{
    return Json::writeString(writerSettings(""), value);
}

}  // namespace indexfolder
