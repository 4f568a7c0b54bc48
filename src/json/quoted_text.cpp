// SPDX-License-Identifier: MIT
#include "json/quoted_text.h"

namespace VELKIndexUtils::json {

namespace {

bool isContinuationByte(char c)
{
    // A continuation byte has 10 as its top two bits: 0xA9 gives 0x80 here, the lead byte 0xC3
    // gives 0xC0.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string_view quotablePart(std::string_view text)
{
    if (text.size() <= kMaxQuotedBytes) {
        return text;
    }
    std::size_t cut = kMaxQuotedBytes;
    // text[cut] is the first byte left out, in range because the text is longer than the limit.
    // While it continues a character, the cut moves back: a two-byte character at bytes 39 and 40
    // gives a cut of 39.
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

std::string withQuoteCut(std::string message, std::string_view span)
{
    const std::string note = cutNote(span);
    const std::size_t at = span.empty() ? std::string::npos : message.find(span);
    // Without a cut, or when the message does not hold the whole span, the message stays as it is,
    // with no note.
    if (note.empty() || at == std::string::npos) {
        return message;
    }
    message.replace(at, span.size(), quotablePart(span));
    return message + note;
}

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
    // Reached only by a type outside the cases above.
    return "a value";
}

}  // namespace VELKIndexUtils::json
