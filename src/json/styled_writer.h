// SPDX-License-Identifier: MIT
// The one styled writer of JSON text: byte for byte what jsoncpp's
// StreamWriterBuilder writes with the same settings, written straight into a
// stream buffer, and the only place where jsoncpp's writers are set up.
// jsoncpp's writer makes a string for every name and value it writes;
// storing a list of 10,000 entries spent a quarter of its time there.
// Internal: not exported.
#ifndef VELK_JSON_STYLED_WRITER_H
#define VELK_JSON_STYLED_WRITER_H

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include <json/json.h>

namespace VELKIndexUtils::json {

// How a text is laid out.
struct StyledLayout {
    // One level of indentation; empty: all on one line (":" between a name
    // and its value, no spaces).
    std::string_view indentation;
    // Comments are written (jsoncpp's writer writes those), and every array
    // stands on lines of its own; else comments are left out and an array
    // of a few short scalars stands on one line.
    bool comments;
    // Text beyond ASCII written as it stands; else as \u escapes, which
    // make even a string that is not valid UTF-8 valid JSON.
    bool rawUtf8;
};

// The configuration file: Json::Value::toStyledString's layout.
inline constexpr StyledLayout kStoredFileLayout{"\t", true, false};
// The command's JSON output: indented, or on one line; ASCII only.
inline constexpr StyledLayout kDocumentLayout{"  ", false, false};
inline constexpr StyledLayout kCompactLayout{"", false, false};
// A line of the owed queue: on one line, text as it stands.
inline constexpr StyledLayout kQueueLineLayout{"", true, true};

// True when writeStyledValue renders `value` exactly: where comments are
// written, it holds none (their layout is jsoncpp's own).
bool writesStyled(const Json::Value& value, const StyledLayout& layout);

// Writes `value` as jsoncpp writes it with `layout`, and gives true; or
// stops at the first value that writesStyled would refuse and gives false,
// having handed part of the text to `out`.
bool writeStyledValue(const Json::Value& value, std::streambuf& out, const StyledLayout& layout);

// Writes `value` with jsoncpp's own writer set up for `layout`: for what
// writeStyledValue leaves over.
void writeWithJsoncpp(const Json::Value& value, std::ostream& out, const StyledLayout& layout);

// The text of `value` with `layout`, by the own writer where it can.
std::string styledText(const Json::Value& value, const StyledLayout& layout);

// The text of `value` as it stands inside a text with `layout` that is
// written piece by piece: `depth` levels in, either right after a member's
// name (`afterName`) or where an element's line is already indented. What
// jsoncpp would write for the value at that place in the whole tree. For a
// layout that leaves comments out, whose every value the own writer writes.
std::string styledTextWithin(const Json::Value& value, const StyledLayout& layout,
                             std::size_t depth, bool afterName);

}  // namespace VELKIndexUtils::json

#endif  // VELK_JSON_STYLED_WRITER_H
