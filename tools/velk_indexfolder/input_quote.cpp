// SPDX-License-Identifier: MIT
#include "input_quote.h"

#include "json_words.h"

namespace indexfolder {

namespace {

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string_view quotablePart(std::string_view text)
{
    if (text.size() <= kMaxQuotedBytes) {
        return text;
    }
    std::size_t cut = kMaxQuotedBytes;
    // text[cut] is the first byte left out; while it continues a character, that character would
    // be split, so the cut moves back. A three-byte character at bytes 39 to 41 gives a cut of 39.
    while (cut > 0 && isContinuationByte(text[cut])) {
        --cut;
    }
    return text.substr(0, cut);
}

std::string cutNote(std::string_view text)
{
    const std::size_t kept = quotablePart(text).size();
    if (kept == text.size()) {
        return std::string();
    }
    return " (first " + std::to_string(kept) + " of " + std::to_string(text.size()) + " bytes)";
}

std::string quotedInput(std::string_view text)
{
    return "'" + std::string(quotablePart(text)) + "'" + cutNote(text);
}

std::string quotedJsonInput(std::string_view text)
{
    return quotedJson(quotablePart(text)) + cutNote(text);
}

std::string withQuoteCut(std::string message, std::string_view span)
{
    const std::string note = cutNote(span);
    // An empty span would be found at position 0, so it counts as not found.
    const std::size_t at = span.empty() ? std::string::npos : message.find(span);
    // Short spans return unchanged too, so a note never stands without a cut.
    if (note.empty() || at == std::string::npos) {
        return message;
    }
    message.replace(at, span.size(), quotablePart(span));
    return message + note;
}

}  // namespace indexfolder
