// SPDX-License-Identifier: MIT
#include "json/plain_reader.h"

#include <cstdint>
#include <optional>

#include "json/reader_rules.h"
#include "json/utf8_validity.h"

namespace VELKIndexUtils::json {

namespace {

// The members an entry has: their names live here for good, and every
// entry's map points at them instead of holding a copy of its own.
const char* const kEntryMemberNames[] = {"default", "music", "name", "path", "photo", "video"};

constexpr std::size_t kMostDigits = 18;  // always an Int64, as the strict reading makes it

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class PlainReader {
public:
    PlainReader(std::string_view text, PlainNumbers numbers) : text_(text), numbers_(numbers) {}

    bool read(Json::Value& root)
    {
        skipSpace();
        if (!value(root, 0)) {
            return false;
        }
        skipSpace();
        return at_ == text_.size();
    }

private:
    bool atEnd() const { return at_ >= text_.size(); }
    char next() const { return text_[at_]; }

    void skipSpace()
    {
        while (!atEnd() && isSpace(next())) {
            ++at_;
        }
    }

    // What may follow a number or a word: nothing, a space, or the end of
    // the container's element.
    bool atDelimiter() const
    {
        return atEnd() || isSpace(next()) || next() == ',' || next() == ']' || next() == '}';
    }

    bool value(Json::Value& into, std::size_t depth)
    {
        if (atEnd()) {
            return false;
        }
        const std::size_t start = at_;
        bool read = false;
        switch (next()) {
            case '{': read = object(into, depth + 1); break;
            case '[': read = array(into, depth + 1); break;
            case '"': read = string(into); break;
            case 't': read = word("true", Json::Value(true), into); break;
            case 'f': read = word("false", Json::Value(false), into); break;
            case 'n': read = word("null", Json::Value(), into); break;
            default: read = number(into); break;
        }
        if (!read) {
            return false;
        }
        into.setOffsetStart(static_cast<std::ptrdiff_t>(start));
        into.setOffsetLimit(static_cast<std::ptrdiff_t>(at_));
        return true;
    }

    bool word(std::string_view spelling, Json::Value&& meaning, Json::Value& into)
    {
        if (text_.substr(at_, spelling.size()) != spelling) {
            return false;
        }
        at_ += spelling.size();
        into.swapPayload(meaning);
        return atDelimiter();
    }

    bool number(Json::Value& into)
    {
        const bool negative = next() == '-';
        at_ += negative ? 1 : 0;
        const std::size_t first = at_;
        std::int64_t magnitude = 0;
        while (!atEnd() && next() >= '0' && next() <= '9') {
            if (at_ - first == kMostDigits) {
                return false;  // before a 19th digit could overflow
            }
            magnitude = magnitude * 10 + (next() - '0');
            ++at_;
        }
        const std::size_t digits = at_ - first;
        if (digits == 0 || (digits > 1 && text_[first] == '0') || !atDelimiter()) {
            return false;
        }
        Json::Value number(Json::Int64(negative ? -magnitude : magnitude));
        if (!negative && magnitude > Json::Value::maxInt &&
            numbers_ == PlainNumbers::AsDefaultReader) {
            number = Json::Value(Json::UInt64(magnitude));
        }
        into.swapPayload(number);
        return true;
    }

    // The bytes between the quotes; false for an escape, a raw control
    // character, bytes that are no UTF-8, or a string cut short.
    bool stringText(std::string_view& content)
    {
        const std::size_t start = ++at_;
        bool asciiOnly = true;
        while (!atEnd() && next() != '"') {
            const auto c = static_cast<unsigned char>(next());
            if (c < 0x20 || c == '\\') {
                return false;
            }
            asciiOnly = asciiOnly && c < 0x80;
            ++at_;
        }
        if (atEnd()) {
            return false;
        }
        content = text_.substr(start, at_ - start);
        ++at_;
        return asciiOnly || isValidUtf8(content);
    }

    bool string(Json::Value& into)
    {
        std::string_view content;
        if (!stringText(content)) {
            return false;
        }
        Json::Value text(content.data(), content.data() + content.size());
        into.swapPayload(text);
        return true;
    }

    // Past what follows an element of a container that `closer` ends: true
    // when the container ended there, false when that is not JSON, nothing
    // when another element follows.
    std::optional<bool> afterElement(char closer)
    {
        skipSpace();
        if (atEnd()) {
            return false;
        }
        const char after = text_[at_++];
        if (after == closer) {
            return true;
        }
        if (after != ',') {
            return false;
        }
        skipSpace();
        return std::nullopt;
    }

    // The member `name` of `object`, new; null when it is there already.
    static Json::Value* newMember(Json::Value& object, std::string_view name)
    {
        const Json::ArrayIndex before = object.size();
        Json::Value* member = nullptr;
        for (const char* entryName : kEntryMemberNames) {
            if (name == entryName) {
                member = &object[Json::StaticString(entryName)];
                break;
            }
        }
        if (member == nullptr) {
            member = object.demand(name.data(), name.data() + name.size());
        }
        return object.size() > before ? member : nullptr;
    }

    // Past the opening bracket of a container that `closer` ends: false when
    // it nests too deep, true when it is empty and closed, nothing when its
    // elements follow.
    std::optional<bool> opened(Json::Value& into, Json::ValueType type, char closer,
                               std::size_t depth)
    {
        if (depth > kMaxJsonDepth) {
            return false;
        }
        ++at_;
        into = Json::Value(type);
        skipSpace();
        if (!atEnd() && next() == closer) {
            ++at_;
            return true;
        }
        return std::nullopt;
    }

    bool object(Json::Value& into, std::size_t depth)
    {
        if (const auto done = opened(into, Json::objectValue, '}', depth)) {
            return *done;
        }
        for (;;) {
            std::string_view name;
            if (atEnd() || next() != '"' || !stringText(name)) {
                return false;
            }
            skipSpace();
            if (atEnd() || next() != ':') {
                return false;
            }
            ++at_;
            skipSpace();
            Json::Value* member = newMember(into, name);
            if (member == nullptr || !value(*member, depth)) {
                return false;
            }
            if (const auto closed = afterElement('}')) {
                return *closed;
            }
        }
    }

    bool array(Json::Value& into, std::size_t depth)
    {
        if (const auto done = opened(into, Json::arrayValue, ']', depth)) {
            return *done;
        }
        for (;;) {
            if (!value(into.append(Json::Value()), depth)) {
                return false;
            }
            if (const auto closed = afterElement(']')) {
                return *closed;
            }
        }
    }

    std::string_view text_;
    PlainNumbers numbers_;
    std::size_t at_ = 0;
};

}  // namespace

bool readPlainJson(std::string_view text, Json::Value& value, PlainNumbers numbers)
{
    return PlainReader(text, numbers).read(value);
}

}  // namespace VELKIndexUtils::json
