// SPDX-License-Identifier: MIT
// How messages quote the input they are about: at most kMaxQuotedBytes of
// it, cut on a UTF-8 character boundary and followed by a note when cut, so
// that a 200,000-digit number or a long name still gives a short line. The
// rule is the JSON core's (json/quoted_text.h), whose messages quote so too.
#ifndef VELK_INDEXFOLDER_INPUT_QUOTE_H
#define VELK_INDEXFOLDER_INPUT_QUOTE_H

#include <string>
#include <string_view>

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

using VELKIndexUtils::json::cutNote;
using VELKIndexUtils::json::kMaxQuotedBytes;
using VELKIndexUtils::json::quotablePart;
using VELKIndexUtils::json::quotedInput;
using VELKIndexUtils::json::withQuoteCut;

// "TEXT" written as a JSON string, with the cut note.
std::string quotedJsonInput(std::string_view text);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_INPUT_QUOTE_H
