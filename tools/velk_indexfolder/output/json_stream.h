// SPDX-License-Identifier: MIT
// A JSON document written as it is produced, value by value, instead of
// built as one tree first: the same text, byte for byte, that jsonDocument()
// gives for the tree with the same members in the same order (the order in
// which the tree would keep them: a caller writes members in name order).
// Containers that the caller opens are written one member a line; values
// handed over whole are laid out by the writer of jsonDocument(), as it
// lays them out at that place in the tree. An array is opened only when it
// is empty or holds a container with members: the tree writes an array of
// short scalars on one line, so such an array is handed over whole.
#ifndef VELK_INDEXFOLDER_JSON_STREAM_H
#define VELK_INDEXFOLDER_JSON_STREAM_H

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

namespace indexfolder {

class JsonStream {
public:
    // `sink` takes each piece of text in order; once it returns false, no
    // more text is handed to it.
    using Sink = std::function<bool(std::string_view text)>;

    explicit JsonStream(Sink sink);
    ~JsonStream();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the open object.
    void key(std::string_view name);
    void value(const Json::Value& value);
    void value(std::string_view text);
    void value(bool flag);

    // Ends the document with its newline and hands over what is buffered.
    // False when the sink failed at any point.
    bool finish();

private:
    struct Level {
        bool array;
        size_t members = 0;
        bool opened = false;  // its bracket is written: it has members
    };

    void writeQuoted(std::string_view text);
    void beforeValue(bool startsOnItsOwnLine);
    void openPending();
    void close(char bracket);
    void newLine(size_t depth);
    // Inline: the report writes many short pieces.
    void write(std::string_view text)
    {
        if (text.size() > kBufferBytes - used_) {
            writeLong(text);
            return;
        }
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void writeLong(std::string_view text);
    void flush();

    // Text is handed to the sink in pieces of about this size.
    static constexpr size_t kBufferBytes = 64 * 1024;

    Sink sink_;
    bool failed_ = false;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    std::vector<Level> levels_;
};

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_JSON_STREAM_H
