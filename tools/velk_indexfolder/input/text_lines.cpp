// SPDX-License-Identifier: MIT
#include "input/text_lines.h"

#include <algorithm>

namespace indexfolder {

namespace {

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

// Keeps only a view of the text, so the text must outlive this object.
TextLines::TextLines(std::string_view text) : text_(text)
{
    lineStarts_.push_back(0);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            ++at;
        }
        if (text[at] == '\n' || text[at] == '\r') {
            lineStarts_.push_back(at + 1);
        }
    }
}

TextPosition TextLines::positionOf(std::size_t offset) const
{
    // An offset past the end is taken as the end, which keeps the column loop inside the text.
    offset = std::min(offset, text_.size());
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const std::size_t lineStart = *(after - 1);
    TextPosition position;
    position.line = static_cast<std::size_t>(after - lineStarts_.begin());
    for (std::size_t at = lineStart; at < offset; ++at) {
        position.column += isContinuationByte(text_[at]) ? 0 : 1;
    }
    return position;
}

std::string locationText(const std::string& name, TextPosition position)
{
    return name + ":" + std::to_string(position.line) + ":" + std::to_string(position.column);
}

}  // namespace indexfolder
