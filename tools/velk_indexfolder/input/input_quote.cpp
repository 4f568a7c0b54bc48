// SPDX-License-Identifier: MIT
#include "input/input_quote.h"

#include "output/json_words.h"

namespace indexfolder {

// Cuts the text before quoting it, and puts the note after the quotes.
std::string quotedJsonInput(std::string_view text)
{
    return quotedJson(quotablePart(text)) + cutNote(text);
}

}  // namespace indexfolder
