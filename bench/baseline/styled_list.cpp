// SPDX-License-Identifier: MIT
#include "baseline/styled_list.h"

#include <charconv>

#include "support/bench_device.h"

namespace baseline {

namespace {

// Plain characters are copied in whole runs: run marks the first byte not yet written, and only an
// escape or the end flushes it. For a"b the appends are a, then \", then b. The end pointer bounds
// the text, so no terminator is needed.
void appendQuoted(std::string& out, const char* begin, const char* end)
{
    out += '"';
    const char* run = begin;
    for (const char* at = begin; at != end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            continue;
        }
        out.append(run, at);
        run = at + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: benchsupport::fail("the floor of the styled text writes ASCII text only");
        }
    }
    out.append(run, end);
    out += '"';
}

void appendScalar(std::string& out, const Json::Value& value)
{
    // The longest values, the least Int64 and the greatest UInt64, take 20 characters, so to_chars
    // cannot run out of room and its error code needs no look.
    char digits[24];
    switch (value.type()) {
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            value.getString(&begin, &end);
            appendQuoted(out, begin, end);
            return;
        }
        case Json::booleanValue: out += value.asBool() ? "true" : "false"; return;
        case Json::intValue:
            out.append(digits, std::to_chars(digits, digits + sizeof digits, value.asInt64()).ptr);
            return;
        case Json::uintValue:
            out.append(digits, std::to_chars(digits, digits + sizeof digits, value.asUInt64()).ptr);
            return;
        case Json::nullValue: out += "null"; return;
        default: benchsupport::fail("the floor of the styled text writes flat entries only");
    }
}

void appendEntry(std::string& out, const Json::Value& entry)
{
    if (!entry.isObject()) {
        benchsupport::fail("the floor of the styled text writes a list of objects only");
    }
    // Without this case an empty object would come out with a line break between its braces.
    if (entry.empty()) {
        out += "\t{}";
        return;
    }
    out += "\t{";
    bool first = true;
    for (auto member = entry.begin(); member != entry.end(); ++member) {
        // The separator goes before each member, so none trails after the last one.
        out += first ? "\n\t\t" : ",\n\t\t";
        first = false;
        const char* nameEnd = nullptr;
        const char* name = member.memberName(&nameEnd);
        appendQuoted(out, name, nameEnd);
        out += " : ";
        appendScalar(out, *member);
    }
    out += "\n\t}";
}

}  // namespace

// A list holding just {"a": 1} becomes "[", a tab and "{", two tabs and "a" : 1, a tab and "}",
// then "]", each on its own line.
std::string styledListText(const Json::Value& folders)
{
    if (!folders.isArray()) {
        benchsupport::fail("the floor of the styled text writes a list only");
    }
    if (folders.empty()) {
        return "[]\n";
    }
    std::string text = "[\n";
    bool first = true;
    for (const Json::Value& entry : folders) {
        if (!first) {
            text += ",\n";
        }
        appendEntry(text, entry);
        // With 100 bytes after the first of 1,000 entries, this reserves 100 * (1000 + 125 + 1) =
        // 112,600 bytes. Longer entries cost only a reallocation, not a wrong text.
        if (first) {
            // The first entry tells how much room the rest take, give or
            // take their paths' lengths.
            text.reserve(text.size() * (folders.size() + folders.size() / 8 + 1));
            first = false;
        }
    }
    text += "\n]\n";
    return text;
}

}  // namespace baseline
