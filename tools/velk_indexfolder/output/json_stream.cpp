// SPDX-License-Identifier: MIT
#include "output/json_stream.h"

#include <algorithm>
#include <array>

#include "command_interface/velk_command_interface.h"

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

}  // namespace

JsonStream::JsonStream(Sink sink) : sink_(std::move(sink)), buffer_(new char[kBufferBytes]) {}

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

// Printable ASCII without a quote or a backslash is written as it is; the
// rest as the tree writer escapes it.
void JsonStream::writeQuoted(std::string_view text)
{
    if (!needsNoEscape(text)) {
        write(VELKIndexUtils::json::styledText(Json::Value(std::string(text)),
                                               VELKIndexUtils::json::kDocumentLayout));
        return;
    }
    write("\"");
    write(text);
    write("\"");
}

// Laid out by the writer of jsonDocument(), as it stands in the tree: right
// after a member's name, or on an element's line.
void JsonStream::value(const Json::Value& value)
{
    beforeValue(false);
    const bool afterName = !levels_.empty() && !levels_.back().array;
    write(VELKIndexUtils::json::styledTextWithin(value, VELKIndexUtils::json::kDocumentLayout,
                                                 levels_.size(), afterName));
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
