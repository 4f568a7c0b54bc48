// SPDX-License-Identifier: MIT
// Where a byte of a text stands, as line and column, for messages in the
// form FILE:LINE:COLUMN.
#ifndef VELK_INDEXFOLDER_TEXT_LINES_H
#define VELK_INDEXFOLDER_TEXT_LINES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace indexfolder {

struct TextPosition {
    std::size_t line = 1;    // from 1
    std::size_t column = 1;  // from 1, in characters
};

// The lines of a text, found once. Lines end at "\n", "\r\n" or a lone "\r",
// as the JSON reader counts them; columns count UTF-8 characters, not bytes,
// as editors do.
class TextLines {
public:
    explicit TextLines(std::string_view text);

    TextPosition positionOf(std::size_t offset) const;

private:
    std::string_view text_;
    std::vector<std::size_t> lineStarts_;
};

// "FILE:LINE:COLUMN"
std::string locationText(const std::string& name, TextPosition position);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_TEXT_LINES_H
