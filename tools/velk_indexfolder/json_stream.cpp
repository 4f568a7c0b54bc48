// SPDX-License-Identifier: MIT
#include "json_stream.h"

#include <sstream>

namespace indexfolder {

namespace {

// Text is handed to the sink in pieces of about this size.
constexpr size_t kBufferBytes = 64 * 1024;

// A value handed over whole is written as jsonDocument() writes it.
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

// A non-empty container written whole starts on a line of its own, as a
// member's value and as an element alike.
bool isMultiLine(const std::string& text)
{
    return text.size() > 1 && (text[0] == '{' || text[0] == '[') && text[1] == '\n';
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
    write("\"");
    write(name);
    write("\" : ");
}

void JsonStream::value(const Json::Value& value)
{
    std::ostringstream out;
    writer_->write(value, &out);
    const std::string text = out.str();
    beforeValue(isMultiLine(text));
    const std::string indentation(levels_.size() * 2, ' ');
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        write(std::string_view(text).substr(from, at + 1 - from));
        write(indentation);
        from = at + 1;
    }
    write(std::string_view(text).substr(from));
}

void JsonStream::value(std::string_view text)
{
    if (!needsNoEscape(text)) {
        value(Json::Value(std::string(text)));
        return;
    }
    beforeValue(false);
    write("\"");
    write(text);
    write("\"");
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
    write("\n");
    write(std::string(depth * 2, ' '));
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
