// SPDX-License-Identifier: MIT
#include "json/styled_writer.h"

#include <charconv>
#include <memory>
#include <sstream>

namespace VELKIndexUtils::json {

namespace {

constexpr unsigned kReplacementCharacter = 0xFFFD;

// The code point of the UTF-8 sequence at `at`, moving `at` to its last
// byte, read as jsoncpp's writer reads it: a sequence it takes for invalid
// (cut short, too long a form, a surrogate) is the replacement character,
// and its bytes are passed over all the same.
unsigned codePointAt(const char*& at, const char* end)
{
    const auto byte = [&](int i) { return static_cast<unsigned>(at[i]) & 0x3F; };
    const unsigned first = static_cast<unsigned char>(*at);
    if (first < 0x80) {
        return first;
    }
    if (first < 0xE0) {
        if (end - at < 2) {
            return kReplacementCharacter;
        }
        const unsigned code = ((first & 0x1F) << 6) | byte(1);
        at += 1;
        return code < 0x80 ? kReplacementCharacter : code;
    }
    if (first < 0xF0) {
        if (end - at < 3) {
            return kReplacementCharacter;
        }
        const unsigned code = ((first & 0x0F) << 12) | (byte(1) << 6) | byte(2);
        at += 2;
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        return surrogate || code < 0x800 ? kReplacementCharacter : code;
    }
    if (first < 0xF8) {
        if (end - at < 4) {
            return kReplacementCharacter;
        }
        const unsigned code = ((first & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
        at += 3;
        return code < 0x10000 ? kReplacementCharacter : code;
    }
    return kReplacementCharacter;
}

bool hasAnyComment(const Json::Value& value)
{
    return value.hasComment(Json::commentBefore) ||
           value.hasComment(Json::commentAfterOnSameLine) || value.hasComment(Json::commentAfter);
}

bool isPlainByte(unsigned char c, bool rawUtf8)
{
    return c >= 0x20 && (c < 0x80 || rawUtf8) && c != '"' && c != '\\';
}

// jsoncpp's right margin: an array whose one-line form would reach it is
// written on lines of its own.
constexpr std::size_t kRightMargin = 74;

// Gathers the text in a string of its own and hands it on in large pieces:
// the stream buffer's every call is a virtual one.
class StyledWriter {
public:
    // `depth` levels in; `indented`: where a line's indent is written.
    StyledWriter(std::streambuf& out, const StyledLayout& layout, std::size_t depth = 0,
                 bool indented = true)
        : out_(out),
          layout_(layout),
          colon_(layout.indentation.empty() ? ":" : " : "),
          indented_(indented)
    {
        for (std::size_t level = 0; level < depth; ++level) {
            indent();
        }
    }
    StyledWriter(const StyledWriter&) = delete;
    StyledWriter& operator=(const StyledWriter&) = delete;

    // Room for a whole piece, for a text of many pieces: a value written
    // within a text of its own is mostly short, and takes no such room.
    void reserveForPieces() { pending_.reserve(kPieceSize + 4096); }

    // False once a value was met that this writer leaves to jsoncpp's.
    bool wroteAll() const { return !leftOver_; }

    // Hands on what is gathered: called once the value is written (never
    // from a destructor: a stream buffer in memory may fail to grow).
    void finish() { handOn(); }

    void value(const Json::Value& value)
    {
        if (leftOver_ || (layout_.comments && hasAnyComment(value))) {
            leftOver_ = true;
            return;
        }
        switch (value.type()) {
            case Json::nullValue: put("null"); break;
            case Json::intValue: number(value.asLargestInt()); break;
            case Json::uintValue: number(value.asLargestUInt()); break;
            case Json::stringValue: {
                const char* begin = nullptr;
                const char* end = nullptr;
                value.getString(&begin, &end);
                quoted(begin, end);
                break;
            }
            case Json::booleanValue: put(value.asBool() ? "true" : "false"); break;
            case Json::arrayValue: array(value); break;
            case Json::objectValue: object(value); break;
            // jsoncpp's own text of the number: 17 significant digits.
            case Json::realValue: put(Json::valueToString(value.asDouble())); break;
        }
    }

private:
    static constexpr std::size_t kPieceSize = 64 * 1024;

    void put(char c) { pending_ += c; }
    void put(std::string_view text) { pending_.append(text.data(), text.size()); }

    void handOn()
    {
        out_.sputn(pending_.data(), static_cast<std::streamsize>(pending_.size()));
        pending_.clear();
    }

    void handOnWhenFull()
    {
        if (pending_.size() >= kPieceSize) {
            handOn();
        }
    }

    // A new line at the current indent, unless the writer stands at one;
    // nothing at all without indentation.
    void newLineUnlessIndented()
    {
        if (!indented_ && !layout_.indentation.empty()) {
            put('\n');
            put(indent_);
        }
    }

    void indent() { indent_.append(layout_.indentation.data(), layout_.indentation.size()); }
    void unindent() { indent_.resize(indent_.size() - layout_.indentation.size()); }

    void withIndent(std::string_view text)
    {
        newLineUnlessIndented();
        put(text);
        indented_ = false;
    }

    template <typename Number>
    void number(Number number)
    {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, number).ptr;
        put(std::string_view(text, static_cast<std::size_t>(end - text)));
    }

    void hexEscape(unsigned unit)
    {
        static const char kDigits[] = "0123456789abcdef";
        const char escape[] = {'\\',
                               'u',
                               kDigits[(unit >> 12) & 0xF],
                               kDigits[(unit >> 8) & 0xF],
                               kDigits[(unit >> 4) & 0xF],
                               kDigits[unit & 0xF]};
        put(std::string_view(escape, sizeof escape));
    }

    // Plain bytes go out in runs; the others as jsoncpp escapes them, with
    // everything beyond ASCII as \u escapes (surrogate pairs above U+FFFF).
    void quoted(const char* begin, const char* end)
    {
        put('"');
        for (const char* at = begin; at != end; ++at) {
            const char* run = at;
            while (at != end && isPlainByte(static_cast<unsigned char>(*at), layout_.rawUtf8)) {
                ++at;
            }
            put(std::string_view(run, static_cast<std::size_t>(at - run)));
            if (at == end) {
                break;
            }
            special(at, end);
        }
        put('"');
    }

    void special(const char*& at, const char* end)
    {
        switch (*at) {
            case '"': put("\\\""); return;
            case '\\': put("\\\\"); return;
            case '\b': put("\\b"); return;
            case '\f': put("\\f"); return;
            case '\n': put("\\n"); return;
            case '\r': put("\\r"); return;
            case '\t': put("\\t"); return;
            default: break;
        }
        if (layout_.rawUtf8) {
            // Only a control character is escaped then, byte by byte.
            hexEscape(static_cast<unsigned char>(*at));
            return;
        }
        const unsigned code = codePointAt(at, end);
        if (code < 0x20 || (code >= 0x80 && code < 0x10000)) {
            hexEscape(code);
        } else if (code < 0x80) {
            put(static_cast<char>(code));
        } else {
            const unsigned above = code - 0x10000;
            hexEscape(0xD800 + ((above >> 10) & 0x3FF));
            hexEscape(0xDC00 + (above & 0x3FF));
        }
    }

    void object(const Json::Value& value)
    {
        if (value.empty()) {
            put("{}");
            return;
        }
        withIndent("{");
        indent();
        bool first = true;
        for (auto member = value.begin(), end = value.end(); member != end; ++member) {
            if (!first) {
                put(',');
            }
            first = false;
            const char* nameEnd = nullptr;
            const char* name = member.memberName(&nameEnd);
            newLineUnlessIndented();
            indented_ = false;
            quoted(name, nameEnd);
            put(colon_);
            this->value(*member);
            handOnWhenFull();
        }
        unindent();
        withIndent("}");
    }

    void array(const Json::Value& value)
    {
        if (value.empty()) {
            put("[]");
            return;
        }
        if (!layout_.comments && onOneLine(value)) {
            return;
        }
        withIndent("[");
        indent();
        // An array's elements in order, by its iterator: indexing looks each
        // one up in the array's map.
        bool first = true;
        for (auto element = value.begin(), end = value.end(); element != end; ++element) {
            if (!first) {
                put(',');
            }
            first = false;
            newLineUnlessIndented();
            indented_ = true;
            this->value(*element);
            indented_ = false;
            handOnWhenFull();
        }
        unindent();
        withIndent("]");
    }

    // jsoncpp's rule where comments are left out: an array of fewer than 25
    // elements that holds no container with members and no comment, and
    // whose one-line form stays within the right margin, is written on one
    // line. Gives true when it was.
    bool onOneLine(const Json::Value& value)
    {
        const std::size_t size = value.size();
        if (size * 3 >= kRightMargin) {
            return false;
        }
        for (const Json::Value& element : value) {
            if (((element.isArray() || element.isObject()) && !element.empty()) ||
                hasAnyComment(element)) {
                return false;
            }
        }
        handOn();  // what is written from here on can be taken back
        const bool spaced = !layout_.indentation.empty();
        const std::string_view separator = spaced ? ", " : ",";
        // Where it stands: after a member's name, or at an element's indent.
        put(spaced ? "[ " : "[");
        std::size_t lineLength = 4 + (size - 1) * 2;  // "[ ", ", " between, " ]"
        bool first = true;
        for (const Json::Value& element : value) {
            if (!first) {
                put(separator);
            }
            first = false;
            const std::size_t before = pending_.size();
            this->value(element);
            lineLength += pending_.size() - before;
        }
        put(spaced ? " ]" : "]");
        if (leftOver_ || lineLength >= kRightMargin) {
            pending_.clear();
            return leftOver_;
        }
        indented_ = false;
        return true;
    }

    std::streambuf& out_;
    const StyledLayout& layout_;
    const std::string_view colon_;
    std::string pending_;
    std::string indent_;
    bool indented_;  // at the start of a line already indented
    bool leftOver_ = false;
};

// The text of `value` written `depth` levels in, into `text`; false when
// the value holds what the writer leaves to jsoncpp's.
bool textWithin(const Json::Value& value, const StyledLayout& layout, std::size_t depth,
                bool indented, std::string& text)
{
    std::stringbuf out;
    StyledWriter writer(out, layout, depth, indented);
    writer.value(value);
    if (!writer.wroteAll()) {
        return false;
    }
    writer.finish();
    text = out.str();
    return true;
}

}  // namespace

bool writesStyled(const Json::Value& value, const StyledLayout& layout)
{
    if (layout.comments && hasAnyComment(value)) {
        return false;
    }
    if (value.isArray() || value.isObject()) {
        for (const Json::Value& member : value) {
            if (!writesStyled(member, layout)) {
                return false;
            }
        }
    }
    return true;
}

bool writeStyledValue(const Json::Value& value, std::streambuf& out, const StyledLayout& layout)
{
    StyledWriter writer(out, layout);
    writer.reserveForPieces();
    writer.value(value);
    if (!writer.wroteAll()) {
        return false;
    }
    writer.finish();
    return true;
}

void writeWithJsoncpp(const Json::Value& value, std::ostream& out, const StyledLayout& layout)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = std::string(layout.indentation);
    builder["commentStyle"] = layout.comments ? "All" : "None";
    builder["emitUTF8"] = layout.rawUtf8;
    builder["useSpecialFloats"] = false;
    std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter())->write(value, &out);
}

std::string styledText(const Json::Value& value, const StyledLayout& layout)
{
    std::string text;
    if (writesStyled(value, layout) && textWithin(value, layout, 0, true, text)) {
        return text;
    }
    std::ostringstream out;
    writeWithJsoncpp(value, out, layout);
    return out.str();
}

std::string styledTextWithin(const Json::Value& value, const StyledLayout& layout,
                             std::size_t depth, bool afterName)
{
    std::string text;
    textWithin(value, layout, depth, !afterName, text);
    return text;
}

}  // namespace VELKIndexUtils::json
