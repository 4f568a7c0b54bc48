// SPDX-License-Identifier: MIT
#include "json_stream.h"

#include <algorithm>
#include <sstream>

namespace indexfolder {

namespace {

// Text is handed to the sink in pieces of about this size.
constexpr size_t kBufferBytes = 64 * 1024;

// Scalars that need escapes or are numbers with a fraction are written by
// the tree writer itself.
std::unique_ptr<Json::StreamWriter> documentWriter()
{
    Json::StreamWriterBuilder builder;
    builder["commentStyle"] = "None";
    builder["indentation"] = "  ";
    builder["emitUTF8"] = false;
    builder["useSpecialFloats"] = false;
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

// Printable ASCII without a quote or a backslash: written as it is.
bool needsNoEscape(std::string_view text)
{
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

}  // namespace

JsonStream::JsonStream(Sink sink) : sink_(std::move(sink)), writer_(documentWriter()) {}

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
    write(quoted(name));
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
            const char* begin = nullptr;
            const char* end = nullptr;
            scalar.getString(&begin, &end);
            return quoted(std::string_view(begin, static_cast<size_t>(end - begin)));
        }
        default: return treeText(scalar);
    }
}

// Printable ASCII without a quote or a backslash is written as it is; the
// rest as the tree writer escapes it.
std::string JsonStream::quoted(std::string_view text)
{
    if (needsNoEscape(text)) {
        std::string plain;
        plain.reserve(text.size() + 2);
        plain.append(1, '"').append(text).append(1, '"');
        return plain;
    }
    return treeText(Json::Value(std::string(text)));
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
            key(member.name());
            this->value(*member);
        }
        endObject();
    } else if (value.isArray()) {
        writeArray(value);
    } else {
        beforeValue(false);
        write(scalarText(value));
    }
}

void JsonStream::value(std::string_view text)
{
    beforeValue(false);
    write(quoted(text));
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

void JsonStream::newLine(size_t depth)
{
    static const std::string kSpaces(64, ' ');
    write("\n");
    for (size_t left = depth * 2; left > 0;) {
        const size_t now = std::min(left, kSpaces.size());
        write(std::string_view(kSpaces).substr(0, now));
        left -= now;
    }
}

void JsonStream::write(std::string_view text)
{
    if (failed_) {
        return;
    }
    buffer_.append(text);
    if (buffer_.size() >= kBufferBytes) {
        flush();
    }
}

void JsonStream::flush()
{
    if (!failed_ && !buffer_.empty()) {
        failed_ = !sink_(buffer_);
    }
    buffer_.clear();
}

}  // namespace indexfolder
