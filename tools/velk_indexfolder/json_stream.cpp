// SPDX-License-Identifier: MIT
#include "json_stream.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "json_output.h"

namespace indexfolder {

namespace {

// Printable ASCII without a quote or a backslash: written as it is.
bool needsNoEscape(std::string_view text)
{
    static const auto plain = [] {
        std::array<bool, 256> table{};
        for (int c = 0x20; c <= 0x7e; ++c) {
            table[static_cast<size_t>(c)] = c != '"' && c != '\\';
        }
        return table;
    }();
    for (const char c : text) {
        if (!plain[static_cast<unsigned char>(c)]) {
            return false;
        }
    }
    return true;
}

std::string_view stringOf(const Json::Value& value)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace

JsonStream::JsonStream(Sink sink)
    : sink_(std::move(sink)), buffer_(new char[kBufferBytes]), writer_(documentWriter())
{
}

JsonStream::~JsonStream() = default;

void JsonStream::beginObject()
{
    levels_.push_back({false});
}

void JsonStream::beginArray()
{
    levels_.push_back({true});
}

void JsonStream::endObject()
{
    close('}');
}

void JsonStream::endArray()
{
    close(']');
}

void JsonStream::key(std::string_view name)
{
    openPending();
    Level& object = levels_.back();
    if (object.members++ != 0) {
        write(",");
    }
    newLine(levels_.size());
    writeQuoted(name);
    write(" : ");
}

// The tree writer's rule: an array is written on one line unless it has 25
// elements or more, holds a container with members, or would reach the
// right margin of 74 columns.
void JsonStream::writeArray(const Json::Value& array)
{
    constexpr size_t kRightMargin = 74;
    const size_t size = array.size();
    bool multiLine = size * 3 >= kRightMargin;
    for (const Json::Value& element : array) {
        multiLine = multiLine || ((element.isArray() || element.isObject()) && !element.empty());
    }
    if (multiLine || size == 0) {
        beginArray();
        for (const Json::Value& element : array) {
            value(element);
        }
        endArray();
        return;
    }
    std::vector<std::string> elements;
    size_t length = 4 + (size - 1) * 2;  // "[ ", ", " between, " ]"
    for (const Json::Value& element : array) {
        elements.push_back(element.isArray()    ? "[]"
                           : element.isObject() ? "{}"
                                                : scalarText(element));
        length += elements.back().size();
    }
    if (length >= kRightMargin) {
        beginArray();
        for (const std::string& element : elements) {
            beforeValue(false);
            write(element);
        }
        endArray();
        return;
    }
    beforeValue(false);
    write("[ ");
    for (size_t i = 0; i < size; ++i) {
        write(i == 0 ? "" : ", ");
        write(elements[i]);
    }
    write(" ]");
}

std::string JsonStream::scalarText(const Json::Value& scalar)
{
    switch (scalar.type()) {
        case Json::nullValue: return "null";
        case Json::booleanValue: return scalar.asBool() ? "true" : "false";
        case Json::intValue: return std::to_string(scalar.asLargestInt());
        case Json::uintValue: return std::to_string(scalar.asLargestUInt());
        case Json::stringValue: {
            const std::string_view text = stringOf(scalar);
            return needsNoEscape(text) ? "\"" + std::string(text) + "\""
                                       : treeText(Json::Value(std::string(text)));
        }
        default: return treeText(scalar);
    }
}

// Printable ASCII without a quote or a backslash is written as it is; the
// rest as the tree writer escapes it.
void JsonStream::writeQuoted(std::string_view text)
{
    if (!needsNoEscape(text)) {
        write(treeText(Json::Value(std::string(text))));
        return;
    }
    write("\"");
    write(text);
    write("\"");
}

std::string JsonStream::treeText(const Json::Value& scalar)
{
    std::ostringstream out;
    writer_->write(scalar, &out);
    return out.str();
}

// Written member by member as the tree writer lays it out, without its
// stream per value: objects one member a line, arrays on one line when they
// hold no container with members and are short, else one element a line.
void JsonStream::value(const Json::Value& value)
{
    if (value.isObject()) {
        beginObject();
        for (auto member = value.begin(); member != value.end(); ++member) {
            const char* end = nullptr;
            const char* name = member.memberName(&end);
            key(std::string_view(name, static_cast<size_t>(end - name)));
            this->value(*member);
        }
        endObject();
    } else if (value.isArray()) {
        writeArray(value);
    } else if (value.isString()) {
        beforeValue(false);
        writeQuoted(stringOf(value));
    } else if (value.isBool()) {
        this->value(value.asBool());
    } else {
        beforeValue(false);
        write(scalarText(value));
    }
}

void JsonStream::value(std::string_view text)
{
    beforeValue(false);
    writeQuoted(text);
}

void JsonStream::value(bool flag)
{
    beforeValue(false);
    write(flag ? "true" : "false");
}

bool JsonStream::finish()
{
    write("\n");
    flush();
    return !failed_;
}

// Elements each start a line; a member's value follows its name, unless it
// is a container that has members.
void JsonStream::beforeValue(bool startsOnItsOwnLine)
{
    if (levels_.empty()) {
        return;
    }
    openPending();
    Level& container = levels_.back();
    if (container.array) {
        if (container.members++ != 0) {
            write(",");
        }
        newLine(levels_.size());
    } else if (startsOnItsOwnLine) {
        newLine(levels_.size());
    }
}

// The bracket of an open container is written once it is known to have
// members: an empty one is written "[]" or "{}" where it stands.
void JsonStream::openPending()
{
    if (levels_.empty() || levels_.back().opened) {
        return;
    }
    const Level pending = levels_.back();
    levels_.pop_back();
    beforeValue(true);
    write(pending.array ? "[" : "{");
    levels_.push_back(pending);
    levels_.back().opened = true;
}

void JsonStream::close(char bracket)
{
    const Level closed = levels_.back();
    levels_.pop_back();
    if (!closed.opened) {
        beforeValue(false);
        write(closed.array ? "[]" : "{}");
        return;
    }
    newLine(levels_.size());
    write(std::string_view(&bracket, 1));
}

// A line break and the indentation of `depth`, in one piece.
void JsonStream::newLine(size_t depth)
{
    static const std::string kBreak = "\n" + std::string(64, ' ');
    size_t left = depth * 2 + 1;
    for (size_t from = 0; left > 0; from = 1) {
        const size_t now = std::min(left, kBreak.size() - from);
        write(std::string_view(kBreak).substr(from, now));
        left -= now;
    }
}

// Text that does not fit in what is left of the buffer: the buffer is
// handed over first, and a piece larger than the buffer on its own.
void JsonStream::writeLong(std::string_view text)
{
    flush();
    if (text.size() > kBufferBytes) {
        failed_ = failed_ || !sink_(text);
        return;
    }
    std::memcpy(buffer_.get(), text.data(), text.size());
    used_ = text.size();
}

void JsonStream::flush()
{
    if (!failed_ && used_ != 0) {
        failed_ = !sink_(std::string_view(buffer_.get(), used_));
    }
    used_ = 0;
}

}  // namespace indexfolder
