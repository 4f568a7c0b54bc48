// SPDX-License-Identifier: MIT
// The JSON written as it is produced is the very text of the tree with the
// same members written whole: streamed containers, values handed over whole
// and strings that need escapes, each at any depth. A sink that fails stops
// the writing.
#include <gtest/gtest.h>

#include "output/json_output.h"
#include "output/json_stream.h"

namespace {

using indexfolder::JsonStream;

Json::Value parsed(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// Whether an array may be streamed: one that holds a container with members
// is laid out one element a line whatever its length, as a streamed one is.
bool streamable(const Json::Value& array)
{
    for (const Json::Value& element : array) {
        if ((element.isArray() || element.isObject()) && !element.empty()) {
            return true;
        }
    }
    return array.empty();
}

// Streams `value`: containers down to `streamedDepth` opened and closed one
// member at a time, the rest handed over whole; strings through the string
// overload.
void stream(JsonStream& json, const Json::Value& value, int streamedDepth)
{
    if (value.isString()) {
        json.value(std::string_view(value.asString()));
    } else if (value.isBool()) {
        json.value(value.asBool());
    } else if (streamedDepth <= 0 || !(value.isArray() || value.isObject()) ||
               (value.isArray() && !streamable(value))) {
        json.value(value);
    } else if (value.isArray()) {
        json.beginArray();
        for (const Json::Value& element : value) {
            stream(json, element, streamedDepth - 1);
        }
        json.endArray();
    } else {
        json.beginObject();
        for (const std::string& name : value.getMemberNames()) {
            json.key(name);
            stream(json, value[name], streamedDepth - 1);
        }
        json.endObject();
    }
}

std::string streamed(const Json::Value& value, int streamedDepth)
{
    std::string text;
    JsonStream json([&text](std::string_view piece) {
        text.append(piece);
        return true;
    });
    stream(json, value, streamedDepth);
    EXPECT_TRUE(json.finish());
    return text;
}

TEST(JsonStreamTest, WritesTheTextOfTheWholeTreeAtEveryDepth)
{
    const char* const documents[] = {
        R"({"a": 1})",
        R"({"empty": [], "none": {}, "null": null, "yes": true, "no": false})",
        R"([[], {}, [1, 2], {"x": []}, [[1]], "s"])",
        R"({"setAside": [{"entry": {"path": "/docs/r\u00e9", "photo": true,
            "media": ["photo", "video"]}, "list": "new", "reason": "folder missing"}],
            "runs": [["/bin/velkindex", "-D", "/volume1/docs/a b", "-P", "media"]]})",
        R"({"escapes": "quote \" backslash \\ tab \t newline \n nul \u0000 \ud83d\ude00 \u007f",
            "long": [11111111, 22222222, 33333333, 44444444, 55555555, 66666666, 77777777],
            "deep": {"a": {"b": {"c": [{"d": [[]]}]}}}})",
        R"([])",
        R"({})",
        R"({"name \"quoted\" \u00e9": {"\t": [[], {}]}, "reals": [0.5, -1e300, 3.25],
            "numbers": [-9223372036854775808, 18446744073709551615, 0, -1]})",
        R"({"many": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
            22, 23, 24, 25], "fewer": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
            18, 19, 20, 21, 22, 23, 24], "wide": ["abcdefghijklmnopqrstuvwxyz", "abcdefghijklmn",
            "abcdefghijklmnopqrst"], "narrow": ["abcdefghijklmnopqrstuvwxyz", "abcdefghijklmn",
            "abcdefghijklmnopqrs"]})",
    };
    for (const char* document : documents) {
        const Json::Value tree = parsed(document);
        const std::string whole = indexfolder::jsonDocument(tree);
        for (int depth = 0; depth <= 6; ++depth) {
            EXPECT_EQ(streamed(tree, depth), whole) << document << " streamed to depth " << depth;
        }
    }
}

TEST(JsonStreamTest, TextThatIsNotUtf8ComesOutAsTheTreeWritesIt)
{
    Json::Value tree(Json::objectValue);
    tree["bytes"] = std::string("a\xff\xc3(b", 6);
    EXPECT_EQ(streamed(tree, 1), indexfolder::jsonDocument(tree));
}

TEST(JsonStreamTest, LargeDocumentsArriveWholeInPiecesAndAFailedSinkStopsTheWriting)
{
    Json::Value tree(Json::arrayValue);
    for (int i = 0; i < 20000; ++i) {
        Json::Value entry(Json::objectValue);
        entry["path"] = "/docs/folder" + std::to_string(i);
        tree.append(entry);
    }
    const std::string whole = indexfolder::jsonDocument(tree);
    size_t pieces = 0;
    std::string text;
    {
        JsonStream json([&](std::string_view piece) {
            ++pieces;
            text.append(piece);
            return true;
        });
        stream(json, tree, 1);
        EXPECT_TRUE(json.finish());
    }
    EXPECT_EQ(text, whole);
    EXPECT_GT(pieces, 1u);  // handed over as it goes, not held back to the end

    size_t calls = 0;
    JsonStream failing([&calls](std::string_view) {
        ++calls;
        return false;
    });
    stream(failing, tree, 1);
    EXPECT_FALSE(failing.finish());
    EXPECT_EQ(calls, 1u);
}

}  // namespace
