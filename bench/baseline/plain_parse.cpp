// SPDX-License-Identifier: MIT
#include "baseline/plain_parse.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/bench_device.h"

namespace baseline {

namespace {

// An index folder entry's members: one name each for the whole tree.
const char* const kSharedNames[] = {"default", "music", "name", "path", "photo", "video"};

// A recursive descent parser that goes over the text once, with no tokens in between. parse()
// calls value(), which looks at one character to pick the reader; object() and array() call
// value() again for what they hold. Each reader starts at at_, leaves it just past what it read,
// and builds its result directly in the Json::Value it is given. Text it cannot read ends in
// refuse(), which does not return, so callers need no error paths.
class Parser {
public:
    explicit Parser(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    Json::Value parse()
    {
        Json::Value root;
        value(root);
        skipSpace();
        if (at_ != end_) {
            refuse("text after the value");
        }
        return root;
    }

private:
    [[noreturn]] static void refuse(const char* what)
    {
        benchsupport::fail(std::string("the floor's parse refused the text: ") + what);
    }

    void skipSpace()
    {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\t' || *at_ == '\r')) {
            ++at_;
        }
    }

    void expect(char c)
    {
        skipSpace();
        if (at_ == end_ || *at_ != c) {
            refuse("a bracket, colon or comma missing");
        }
        ++at_;
    }

    void value(Json::Value& into)
    {
        skipSpace();
        if (at_ == end_) {
            refuse("the text ends before a value");
        }
        switch (*at_) {
            case '{': object(into); return;
            case '[': array(into); return;
            case '"': {
                // The view may point into escaped_, which the next escaped string overwrites, so
                // the text is copied into the value at once.
                std::string_view text = string();
                into = Json::Value(text.data(), text.data() + text.size());
                return;
            }
            case 't': into = word("true", true); return;
            case 'f': into = word("false", false); return;
            case 'n':
                word("null", false);
                into = Json::Value();
                return;
            default: number(into); return;
        }
    }

    bool word(std::string_view spelling, bool meaning)
    {
        // substr stops at the end of the text, so a cut "tr" compares unequal to "true" and is
        // refused without reading past the end.
        if (std::string_view(at_, static_cast<std::size_t>(end_ - at_))
                .substr(0, spelling.size()) != spelling) {
            refuse("an unknown word");
        }
        at_ += spelling.size();
        return meaning;
    }

    void number(Json::Value& into)
    {
        const char* start = at_;
        std::int64_t integer = 0;
        const auto [end, error] = std::from_chars(at_, end_, integer);
        // An integer is taken only if no fraction or exponent follows. For "12.5" from_chars stops
        // at the point with 12, so strtod reads the number again from start and gives 12.5. An
        // integer too large for 64 bits also falls through and becomes a double.
        if (error == std::errc() && (end == end_ || (*end != '.' && *end != 'e' && *end != 'E'))) {
            if (end == start) {
                refuse("no value");
            }
            at_ = end;
            into = Json::Value(Json::Int64(integer));
            return;
        }
        char* after = nullptr;
        const double real = std::strtod(start, &after);
        if (after == start) {
            refuse("no value");
        }
        at_ = after;
        into = Json::Value(real);
    }

    // The text between the quotes as it stands, or decoded into escaped_
    // when it holds an escape.
    std::string_view string()
    {
        const char* start = ++at_;
        while (at_ != end_ && *at_ != '"' && *at_ != '\\') {
            ++at_;
        }
        if (at_ == end_) {
            refuse("a string cut short");
        }
        if (*at_ == '"') {
            // The length is taken before at_ moves past the closing quote: for "path" in quotes it
            // is 4, and the view needs no copy.
            return std::string_view(start, static_cast<std::size_t>(at_++ - start));
        }
        // At the first backslash the part already scanned is copied, and the rest is added piece
        // by piece. For ab\"c that is "ab", then the decoded quote, then "c".
        escaped_.assign(start, at_);
        while (at_ != end_ && *at_ != '"') {
            if (*at_ != '\\') {
                escaped_ += *at_++;
                continue;
            }
            if (++at_ == end_) {
                refuse("a string cut short");
            }
            // at_ is past the escaped character before the loop looks again, so an escaped quote
            // does not end the string.
            escape(*at_++);
        }
        if (at_ == end_) {
            refuse("a string cut short");
        }
        ++at_;
        return escaped_;
    }

    void escape(char c)
    {
        switch (c) {
            case '"':
            case '\\':
            case '/': escaped_ += c; return;
            case 'b': escaped_ += '\b'; return;
            case 'f': escaped_ += '\f'; return;
            case 'n': escaped_ += '\n'; return;
            case 'r': escaped_ += '\r'; return;
            case 't': escaped_ += '\t'; return;
            // No text of the benchmarks holds one.
            case 'u': refuse("a \\u escape, which this floor does not decode");
            default: refuse("an unknown escape");
        }
    }

    static Json::Value& member(Json::Value& object, std::string_view name)
    {
        for (const char* shared : kSharedNames) {
            if (name == shared) {
                // StaticString lets jsoncpp keep the pointer instead of copying the name, which is
                // sound only because these names are literals that live as long as the program.
                // Other names go through demand(), which copies them.
                return object[Json::StaticString(shared)];
            }
        }
        return *object.demand(name.data(), name.data() + name.size());
    }

    // Past the opening bracket: true when the container closes at once.
    bool openedEmpty(Json::Value& into, Json::ValueType type, char closer)
    {
        ++at_;
        // The type is set before looking for the closer, so an empty container still becomes an
        // object or array rather than null. It also drops what an earlier member of the same name
        // held.
        into = Json::Value(type);
        skipSpace();
        if (at_ != end_ && *at_ == closer) {
            ++at_;
            return true;
        }
        return false;
    }

    // Past what follows an element: true when the container ends there.
    bool closed(char closer)
    {
        skipSpace();
        if (at_ != end_ && *at_ == closer) {
            ++at_;
            return true;
        }
        // After a comma another element has to follow, as the closer is not looked for again:
        // "[1,]" is refused in number() and an object's trailing comma in object().
        expect(',');
        return false;
    }

    void object(Json::Value& into)
    {
        if (openedEmpty(into, Json::objectValue, '}')) {
            return;
        }
        do {
            skipSpace();
            if (at_ == end_ || *at_ != '"') {
                refuse("a member without a name");
            }
            const std::string_view name = string();
            expect(':');
            // The name may also be a view of escaped_, so member() has to use it before value()
            // reads the next string. A repeated name finds the same member, and the last value
            // wins.
            value(member(into, name));
        } while (!closed('}'));
    }

    void array(Json::Value& into)
    {
        if (openedEmpty(into, Json::arrayValue, ']')) {
            return;
        }
        do {
            // A null is appended first and then filled in place, so a finished subtree is never
            // copied into its parent.
            value(into.append(Json::Value()));
        } while (!closed(']'));
    }

    // The next character to read; it is compared with end_ before it is read, as the text is a
    // view with its own length.
    const char* at_;
    const char* end_;
    std::string escaped_;
};

}  // namespace

Json::Value parsePlainly(std::string_view text)
{
    return Parser(text).parse();
}

}  // namespace baseline
