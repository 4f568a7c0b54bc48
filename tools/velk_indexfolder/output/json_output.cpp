// SPDX-License-Identifier: MIT
#include "output/json_output.h"

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

// Both functions use the library's styled writer and differ in the layout they pass; only the
// document form adds a newline at its end.
std::string jsonDocument(const Json::Value& value)
{
    return VELKIndexUtils::json::styledText(value, VELKIndexUtils::json::kDocumentLayout) + "\n";
}

std::string compactJson(const Json::Value& value)
{
    return VELKIndexUtils::json::styledText(value, VELKIndexUtils::json::kCompactLayout);
}

}  // namespace indexfolder
