// SPDX-License-Identifier: MIT
// The strict reader's places and messages, asked directly: each refusal is
// a byte offset taken from the reader's structured errors or from the
// command's own pass, so a test can name the byte without going through
// the line and column of a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "config/whole_stored_list.h"
#include "input/plain_json.h"
#include "same_reading.h"
#include "input/strict_json.h"

namespace indexfolder {
namespace {

struct ReaderCase {
    const char* title;
    std::string text;
    JsonRules rules;
    std::size_t offset;
    std::string what;
};

const std::string kLongNumber(200000, '9');

const std::vector<ReaderCase> kReaderCases = {
    {"a missing comma", "[1 2]", JsonRules::StrictInput, 3,
     "missing ',' or ']' in array declaration"},
    {"after line ends of every kind", "[\r\n1,\r2,\n{\"a\" 3}]", JsonRules::StrictInput, 14,
     "missing ':' after object member name"},
    {"after characters of several bytes", "[\"\xE6\x97\xA5\xE6\x9C\xAC\", ]",
     JsonRules::StrictInput, 11, "syntax error: value, object or array expected"},
    // The message holds digits of its own, and a number as long as the
    // text: the place still comes from the offset.
    {"a number too large to hold", "[" + kLongNumber + "]", JsonRules::StrictInput, 1,
     "'" + std::string(40, '9') + "' is not a number (first 40 of 200000 bytes)"},
    {"a second value", "[1] [2]", JsonRules::StrictInput, 4,
     "extra non-whitespace after JSON value"},
    {"a comment in a strict text", "[1] // two", JsonRules::StrictInput, 4,
     "extra non-whitespace after JSON value"},
    {"a comment then a second value in the stored file", "[1] // one\n/* two */ [2]",
     JsonRules::StoredFile, 21, "extra non-whitespace after JSON value"},
    {"after a byte order mark in the stored file", "\xEF\xBB\xBF[1 2]", JsonRules::StoredFile, 6,
     "missing ',' or ']' in array declaration"},
    // jsoncpp stops at the bracket after a trailing comma; the lexical pass
    // names the comma itself (see the table of stored texts).
    {"a trailing comma in the stored file", "[[1,], {\"a\": 2,}] x", JsonRules::StoredFile, 4,
     "syntax error: value, object or array expected"},
    {"a comma and a bracket inside a string of the stored file", "[\",]\" 2]",
     JsonRules::StoredFile, 6, "missing ',' or ']' in array declaration"},
    {"a string cut short", "[\"/docs", JsonRules::StoredFile, 1,
     "syntax error: value, object or array expected"},
};

TEST(ReaderProblemTest, GivesTheByteWhereTheReaderStops)
{
    for (const ReaderCase& reader : kReaderCases) {
        SCOPED_TRACE(reader.title);
        const auto problem = readerProblem(reader.text, reader.rules);
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->offset, reader.offset);
        EXPECT_EQ(problem->what, reader.what);
    }
}

TEST(ReaderProblemTest, GivesNothingForATextTheReaderTakes)
{
    for (const char* text : {"[]", "[{\"path\": \"/docs\"}]\n", "  7  "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(readerProblem(text, JsonRules::StrictInput).has_value());
        EXPECT_FALSE(readerProblem(text, JsonRules::StoredFile).has_value());
    }
    EXPECT_FALSE(readerProblem("\xEF\xBB\xBF[1] // one\n", JsonRules::StoredFile).has_value());
}

struct StrictCase {
    const char* title;
    std::string text;
    std::size_t offset;
    std::string what;
};

// A key twice is found by the command's own pass, which goes on to the end;
// a problem of the reader before it still comes first.
const std::vector<StrictCase> kStrictCases = {
    {"a key twice", "[{\"a\": 1, \"b\": 2, \"a\": 3}]", 18, "duplicate key: 'a'"},
    {"a key twice, once escaped", "[{\"a\": 1, \"\\u0061\": 2}]", 10, "duplicate key: 'a'"},
    {"a key in two objects", "[{\"a\": 1}, {\"a\": 2}, {\"b\": 1 \"b\": 2}]", 29,
     "missing ',' or '}' in object declaration"},
    {"a syntax error before a key twice", "[{\"a\": 1, \"b\": 2 \"c\": 3, \"b\": 4}]", 17,
     "missing ',' or '}' in object declaration"},
    {"a key twice before a syntax error", "[{\"b\": 1, \"b\": 2}, {\"a\" 1}]", 10,
     "duplicate key: 'b'"},
    {"a long key twice",
     "[{\"" + std::string(1000, 'k') + "\": 1, \"" + std::string(1000, 'k') + "\": 2}]", 1009,
     "duplicate key: '" + std::string(40, 'k') + "' (first 40 of 1000 bytes)"},
    {"a long number that is no JSON number", "[+" + std::string(100000, '1') + "]", 1,
     "'+" + std::string(39, '1') + "' (first 40 of 100001 bytes) is not a JSON number"},
    // Found from the keys counted per object: at every depth, also where
    // the object's members are not in the order the reader keeps them.
    {"a key twice in an object inside an entry", "[{\"x\": {\"k\": 1, \"j\": 2, \"k\": 3}}]", 24,
     "duplicate key: 'k'"},
    {"a key twice in an array inside an object inside an entry",
     "[{\"z\": 1, \"a\": [{\"k\": 1}, {\"k\": 2, \"k\": 3}]}]", 35, "duplicate key: 'k'"},
    {"a key twice three objects down", "{\"a\": {\"b\": {\"c\": 1, \"c\": 2}}}", 21,
     "duplicate key: 'c'"},
    {"a key twice in the second of two equal objects", "[{\"a\": 1}, {\"a\": 1, \"a\": 1}]", 20,
     "duplicate key: 'a'"},
    {"a lone surrogate outside the list's elements", "\"\\udc00\"", 1,
     "a string holds a lone surrogate escape (\\udc00), which is not valid UTF-8"},
};

TEST(ParseStrictJsonTest, GivesTheFirstProblemWithItsByte)
{
    for (const StrictCase& strict : kStrictCases) {
        SCOPED_TRACE(strict.title);
        Json::Value value;
        const auto problem = parseStrictJson(strict.text, value);
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->offset, strict.offset);
        EXPECT_EQ(problem->what, strict.what);
    }
}

// A stored file that holds the very text of a new list is taken for whole
// without being read again (the command's apply): any text the strict
// reader takes must read whole, to the same list.
TEST(ParseStrictJsonTest, WhatItTakesReadsWholeToTheSameList)
{
    for (const std::string& text : std::vector<std::string>{
             "[]", "[{\"path\": \"/docs\", \"name\": \"\\u00e9t\\u00e9\\ud83d\\ude00\"}]",
             "[{\"a\": {\"b\": [1, -2, 3.5e2, 18446744073709551615, true, null]}}, {\"a\": 1}]",
             "\r\n\t [ { \"p\" : \"\\\"/\\\\\\/\\b\\f\\n\\r\\t\" } ] \n",
             "[{\"\\u0000\": \"\\u0000\"}]"}) {
        SCOPED_TRACE(text);
        Json::Value strict;
        ASSERT_FALSE(parseStrictJson(text, strict).has_value());
        Json::Value whole;
        ASSERT_TRUE(VELKIndexUtils::readsWhole(text, &whole));
        EXPECT_EQ(whole.toStyledString(), strict.toStyledString());
    }
}

// Random JSON-like text: mostly the plain form, with now and then what
// only the full reading takes (escapes, fractions, long numbers) and what
// neither takes (a key twice, a trailing comma, a word misspelt, a leading
// zero, a raw control character, bytes that are no UTF-8, nesting too deep).
class RandomText {
public:
    explicit RandomText(unsigned seed) : random_(seed) {}

    std::string make()
    {
        std::string text = space();
        value(text, 0);
        return text + space();
    }

private:
    int pick(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }
    bool rarely() { return pick(40) == 0; }

    std::string space()
    {
        static const char* const kSpaces[] = {"", "", " ", "\n\t", "\r\n  ", "\f", "\v"};
        return kSpaces[pick(rarely() ? 7 : 5)];
    }

    std::string name()
    {
        static const char* const kNames[] = {"path",       "name",  "photo",
                                             "music",      "video", "default",
                                             "x",          "",      "\xC3\xA9t\xC3\xA9",
                                             "p\\u0061th", "\xC3",  "tab\there",
                                             "pat"};
        return kNames[pick(rarely() ? 13 : 9)];
    }

    void string(std::string& text)
    {
        static const char* const kStrings[] = {"/docs/a",  "",
                                               "folder",   "/photo/\xE6\x97\xA5",
                                               "a\\\"b",   "\\ud83d\\ude00",
                                               "\\udc00",  "\x01",
                                               "\xF0\x9F", "x\x7Fy"};
        text += '"';
        text += kStrings[pick(rarely() ? 10 : 4)];
        text += '"';
    }

    void number(std::string& text)
    {
        static const char* const kNumbers[] = {"0",
                                               "7",
                                               "-12",
                                               "123456789012345678",
                                               "-0",
                                               "1.5",
                                               "2e3",
                                               "1234567890123456789",
                                               "-9223372036854775808",
                                               "18446744073709551616",
                                               "01",
                                               "-",
                                               "+1",
                                               "1.",
                                               ".5",
                                               "1e"};
        text += kNumbers[pick(rarely() ? 16 : 4)];
    }

    void word(std::string& text)
    {
        static const char* const kWords[] = {"true", "false", "null", "tru", "nulll", "True"};
        text += kWords[pick(rarely() ? 6 : 3)];
    }

    void value(std::string& text, int depth)
    {
        const int kind = depth > 3 ? pick(3) : pick(6);
        switch (kind) {
            case 0: string(text); break;
            case 1: number(text); break;
            case 2: word(text); break;
            case 3:
            case 4: object(text, depth); break;
            default: array(text, depth); break;
        }
        if (rarely() && depth == 0) {
            text = std::string(70, '[') + text + std::string(70, ']');
        }
    }

    void object(std::string& text, int depth)
    {
        text += '{';
        std::vector<std::string> names;
        for (int i = pick(5); i > 0; --i) {
            std::string member = name();
            if (std::find(names.begin(), names.end(), member) != names.end() && !rarely()) {
                continue;  // a key twice only now and then
            }
            if (!names.empty()) {
                text += ',';
            }
            names.push_back(member);
            text += space() + '"' + member + '"' + space() + ':' + space();
            value(text, depth + 1);
            text += space();
        }
        text += rarely() ? ",}" : "}";
    }

    void array(std::string& text, int depth)
    {
        text += '[';
        for (int i = pick(4); i > 0; --i) {
            value(text, depth + 1);
            text += space() + (i > 1 ? "," : "") + space();
        }
        text += rarely() ? ",]" : "]";
    }

    std::mt19937 random_;
};

// The quick reading of a plain text gives exactly what the full reading
// gives, and takes no text that the full reading refuses.
TEST(ParseStrictJsonTest, TheQuickReadingOfAPlainTextIsTheFullReading)
{
    RandomText texts(20261226);
    int takenQuickly = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = texts.make();
        Json::Value quick;
        if (!readPlainJson(text, quick)) {
            continue;
        }
        ++takenQuickly;
        SCOPED_TRACE(text);
        Json::Value full;
        const auto problem = parseStrictJsonFully(text, full);
        ASSERT_FALSE(problem.has_value()) << problem->what;
        toolsupport::expectSameReading(quick, full, "value");
    }
    // Both kinds of text came up: the quick reading was put to the test.
    EXPECT_GT(takenQuickly, 1000);
    EXPECT_LT(takenQuickly, 20000);
}

TEST(ParseStrictJsonTest, TakesSurrogatePairsAndTheSameKeyInTwoObjects)
{
    Json::Value value;
    EXPECT_FALSE(
        parseStrictJson("[{\"name\": \"\\ud83d\\ude00\", \"a\": {\"a\": 1}}, {\"name\": 2}]", value)
            .has_value());
    EXPECT_EQ(value[0]["name"].asString(), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace indexfolder
