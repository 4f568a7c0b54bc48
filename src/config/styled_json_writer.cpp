// SPDX-License-Identifier: MIT
#include "config/styled_json_writer.h"

#include <charconv>
#include <string>
#include <string_view>

namespace VELKIndexUtils {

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

bool isPlainByte(unsigned char c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Gathers the text in a string of its own and hands it on in large pieces:
// the stream buffer's every call is a virtual one.
class StyledWriter {
public:
    explicit StyledWriter(std::streambuf& out) : out_(out) { pending_.reserve(kPieceSize + 4096); }
    StyledWriter(const StyledWriter&) = delete;
    StyledWriter& operator=(const StyledWriter&) = delete;
    ~StyledWriter()
    {
        if (!leftOver_) {
            handOn();
        }
    }

    // False once a value was met that this writer leaves to jsoncpp's.
    bool wroteAll() const { return !leftOver_; }

    void value(const Json::Value& value)
    {
        if (leftOver_ || value.type() == Json::realValue || hasAnyComment(value)) {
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
            case Json::realValue: break;  // left over above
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

    // A new line at the current indent, unless the writer stands at one.
    void newLineUnlessIndented()
    {
        if (!indented_) {
            put('\n');
            put(indent_);
        }
    }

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
            while (at != end && isPlainByte(static_cast<unsigned char>(*at))) {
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
        indent_ += '\t';
        bool first = true;
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (!first) {
                put(',');
            }
            first = false;
            const char* nameEnd = nullptr;
            const char* name = member.memberName(&nameEnd);
            newLineUnlessIndented();
            indented_ = false;
            quoted(name, nameEnd);
            put(" : ");
            this->value(*member);
            handOnWhenFull();
        }
        indent_.pop_back();
        withIndent("}");
    }

    void array(const Json::Value& value)
    {
        if (value.empty()) {
            put("[]");
            return;
        }
        withIndent("[");
        indent_ += '\t';
        // An array's elements in order, by its iterator: indexing looks each
        // one up in the array's map.
        for (auto element = value.begin(); element != value.end(); ++element) {
            if (element != value.begin()) {
                put(',');
            }
            newLineUnlessIndented();
            indented_ = true;
            this->value(*element);
            indented_ = false;
            handOnWhenFull();
        }
        indent_.pop_back();
        withIndent("]");
    }

    std::streambuf& out_;
    std::string pending_;
    std::string indent_;
    bool indented_ = true;  // at the start of a line already indented
    bool leftOver_ = false;
};

}  // namespace

bool writesStyled(const Json::Value& value)
{
    if (value.type() == Json::realValue || hasAnyComment(value)) {
        return false;
    }
    if (value.isArray() || value.isObject()) {
        for (const Json::Value& member : value) {
            if (!writesStyled(member)) {
                return false;
            }
        }
    }
    return true;
}

bool writeStyledValue(const Json::Value& value, std::streambuf& out)
{
    StyledWriter writer(out);
    writer.value(value);
    return writer.wroteAll();
}

}  // namespace VELKIndexUtils
