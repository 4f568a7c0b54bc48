// SPDX-License-Identifier: MIT
#include "json_output.h"

#include "json/styled_writer.h"

namespace indexfolder {

// Differs from compactJson in the layout it passes and in the newline, which only this function
// appends.
std::string jsonDocument(const Json::Value& value)
{
    return VELKIndexUtils::json::styledText(value, VELKIndexUtils::json::kDocumentLayout) + "\n";
}

std::string compactJson(const Json::Value& value)
{
    return VELKIndexUtils::json::styledText(value, VELKIndexUtils::json::kCompactLayout);
}

}  // namespace indexfolder
