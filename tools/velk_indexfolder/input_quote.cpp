// SPDX-License-Identifier: MIT
#include "input_quote.h"

#include "json_words.h"

namespace indexfolder {

// Only the quotable part is quoted; cutNote gets the whole text.
std::string quotedJsonInput(std::string_view text)
{
    return quotedJson(quotablePart(text)) + cutNote(text);
}

}  // namespace indexfolder
