// SPDX-License-Identifier: MIT
// One table of texts through every reading of JSON: the library's verdict
// on the stored file, the command's health check of it and the command's
// strict reader of its inputs. The library and the health check give the
// same verdict and the same place for every text; the strict reader gives
// the same place for the same fault, and a place of its own where its rules
// refuse what the stored file allows (comments, a byte order mark).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/conf_file_reader.h"
#include "config/whole_stored_list.h"
#include "json/lexical_pass.h"
#include "json/plain_reader.h"
#include "json/reader_rules.h"
#include "json/stored_text.h"
#include "json/styled_writer.h"
#include "stored_file/stored_file_health.h"
#include "same_reading.h"
#include "input/strict_json.h"
#include "input/text_lines.h"

namespace indexfolder {
namespace {

constexpr std::size_t kWhole = std::string::npos;

struct Reading {
    const char* title;
    std::string text;
    std::size_t storedAt;  // kWhole: reads whole
    std::size_t strictAt;  // kWhole: the strict reader takes it
};

const std::string kBom = "\xEF\xBB\xBF";

const std::vector<Reading> kReadings = {
    {"a whole list", R"([{"path": "/docs/a"}, {"path": "/docs/b"}])", kWhole, kWhole},
    {"an empty list", "[]\n", kWhole, kWhole},
    {"cut short in an entry", R"([{"path": "/docs/a"}, {"pa)", 23, 23},
    {"cut short in a value", R"([{"path": "/docs/a)", 10, 10},
    {"cut short after an entry", R"([{"path": "/docs/a"},)", 21, 21},
    {"a trailing comma after the last entry", R"([{"path": "/docs/a"},])", 20, 20},
    {"a trailing comma in an entry", R"([{"path": "/docs/a",}])", 19, 19},
    {"a trailing comma in a member's array", R"([{"path": "/docs/a", "x": [1, ]}])", 28, 28},
    {"junk after the list", "[{\"path\": \"/docs/a\"}]\nxyz", 22, 22},
    {"a second list after the list", "[{\"path\": \"/docs/a\"}] []", 22, 22},
    {"a line comment before the list", "// kept\n[{\"path\": \"/docs/a\"}]", kWhole, 0},
    {"a block comment in the list", R"([ /* one */ {"path": "/docs/a"} ])", kWhole, 2},
    {"junk after a comment after the list", "[{\"path\": \"/docs/a\"}] // c\nxyz", 27, 22},
    {"a trailing comma before a comment", R"([{"path": "/docs/a"}, /* c */ ])", 20, 22},
    {"a comment the end cuts off", R"([{"path": "/docs/a"}] /* a comm)", 22, 22},
    {"a byte order mark", kBom + R"([{"path": "/docs/a"}])", kWhole, 0},
    {"cut short after a byte order mark", kBom + R"([{"path": "/docs/a"})", 23, 0},
    {"an object, not a list", R"({"path": "/docs/a"})", 0, kWhole},
    {"a string, not a list", R"("/docs/a")", 0, kWhole},
    {"an element that is no entry", R"([{"path": "/docs/a"}, 7])", 22, kWhole},
    {"a NUL byte after the list", std::string("[{\"path\": \"/docs/a\"}]\0[]", 24), 21, 21},
    {"an empty text", "", 0, 0},
};

TEST(StoredTextReadingsTest, EveryReadingGivesTheSameVerdictAndPlace)
{
    for (const Reading& reading : kReadings) {
        SCOPED_TRACE(reading.title);
        // The library.
        Json::Value whole;
        const auto problem = VELKIndexUtils::json::storedTextProblem(reading.text, &whole);
        EXPECT_EQ(VELKIndexUtils::readsWhole(reading.text, nullptr), reading.storedAt == kWhole);
        if (reading.storedAt == kWhole) {
            EXPECT_FALSE(problem.has_value()) << problem->what;
            // The whole list is the list the library reads from the text.
            EXPECT_EQ(whole, VELKIndexUtils::storedListOfText(reading.text));
        } else {
            ASSERT_TRUE(problem.has_value());
            EXPECT_EQ(problem->offset, reading.storedAt) << problem->what;
        }

        // The command's health check: the library's verdict, at its place.
        const StoredFileHealth health = healthOfStoredText(reading.text, nullptr);
        if (reading.storedAt == kWhole) {
            EXPECT_EQ(health.state, StoredFileHealth::State::Healthy);
        } else {
            EXPECT_EQ(health.state, StoredFileHealth::State::Damaged);
            ASSERT_TRUE(health.position.has_value());
            const TextPosition expected = TextLines(reading.text).positionOf(reading.storedAt);
            EXPECT_EQ(health.position->line, expected.line);
            EXPECT_EQ(health.position->column, expected.column);
            EXPECT_EQ(health.problem, problem->what);
        }

        // The strict reader.
        Json::Value strict;
        const auto refusal = parseStrictJson(reading.text, strict);
        if (reading.strictAt == kWhole) {
            EXPECT_FALSE(refusal.has_value()) << refusal->what;
        } else {
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(refusal->offset, reading.strictAt) << refusal->what;
        }
        if (reading.strictAt == kWhole && reading.storedAt == kWhole) {
            EXPECT_EQ(strict, whole);
        }
    }
}

// The words of the library's verdicts, as the health check prints them.
TEST(StoredTextReadingsTest, NamesEachKindOfDamage)
{
    const std::vector<std::pair<std::string, std::string>> damages = {
        {R"([{"path": "/docs/a"}, {"pa)", "cut short: the list ends before it is complete"},
        {R"([{"path": "/docs/a"},])", "a trailing comma"},
        {"[{\"path\": \"/docs/a\"}]\nxyz", "junk after the list"},
        {R"([{"path": "/docs/a"}] /* a comm)", "a comment that is never closed"},
        {R"({"path": "/docs/a"})", "it holds an object, not a list"},
        {R"([{"path": "/docs/a"}, 7])", "element 1 is a number, not an entry (an object)"},
        {std::string("[]\0", 3), "a NUL byte"},
        {" \n", "the file is empty"},
        {std::string(5000, '[') + std::string(5000, ']'), "nested too deep to be read"},
    };
    for (const auto& [text, what] : damages) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto problem = VELKIndexUtils::json::storedTextProblem(text, nullptr);
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->what, what);
    }
}

// Stored texts as the library writes them, and as a person or an earlier
// release may have left them.
std::vector<std::string> storedTexts()
{
    std::vector<std::string> texts = {
        "[]\n",
        "[{\"n\": 2147483647, \"m\": 2147483648, \"big\": 999999999999999999, \"neg\": "
        "-2147483649, \"zero\": -0}]",
        kBom + "[{\"path\": \"/docs/a\"}]\n",
        "[{\"path\": \"/docs/\xC3\xA9t\xC3\xA9\"}, {\"path\": \"/docs/\\u00e9\"}]",
        "[{\"path\": \"/a\", \"path\": \"/b\"}]",
        "[{\"path\": \"/a\"}] // after\n",
        "[{\"path\": \"/a\"}, 7, \"x\", null, [true]]",
        "{\"path\": \"/a\"}",
        std::string(70, '[') + std::string(70, ']'),
        "[{\"path\": \"/docs/a\"},",
    };
    std::mt19937 random(20270105);
    const auto pick = [&](unsigned below) { return random() % below; };
    for (int i = 0; i < 300; ++i) {
        Json::Value list(Json::arrayValue);
        for (unsigned n = pick(6); n > 0; --n) {
            Json::Value entry(Json::objectValue);
            std::string path = "/docs/";
            for (unsigned c = pick(10); c > 0; --c) {
                // Now and then a byte beyond ASCII, which the file holds as
                // an escape.
                path += static_cast<char>(pick(8) == 0 ? 0xC3 : 'a' + pick(26));
                path += pick(8) == 0 ? "\xA9" : "";
            }
            entry["path"] = path;
            entry["photo"] = pick(2) == 0;
            entry["n"] = Json::Int64(pick(4) == 0 ? 4000000000LL : pick(100));
            list.append(entry);
        }
        texts.push_back(
            VELKIndexUtils::json::styledText(list, VELKIndexUtils::json::kStoredFileLayout) + "\n");
    }
    return texts;
}

// The quick reader takes every whole plain list, to the very value jsoncpp
// builds of it: what IndexFolderConfOpen gives and what readsWhole gives.
TEST(StoredTextReadingsTest, TheQuickReaderAndJsoncppReadTheSameStoredTexts)
{
    std::size_t plain = 0;
    std::size_t texts = 0;
    for (const std::string& text : storedTexts()) {
        SCOPED_TRACE(text.substr(0, 80));
        ++texts;
        const std::string_view body =
            std::string_view(text).substr(VELKIndexUtils::json::byteOrderMarkSize(text));
        Json::Value probe;
        plain += VELKIndexUtils::json::readPlainJson(body, probe) ? 1 : 0;

        toolsupport::expectSameReading(VELKIndexUtils::json::storedValueOfText(text),
                                       VELKIndexUtils::json::defaultReaderValue(text), "opened");

        Json::Value whole;
        Json::Value byJsoncpp;
        const bool isWhole = !VELKIndexUtils::json::storedTextProblem(text, &whole);
        if (VELKIndexUtils::json::readByRules(body, VELKIndexUtils::json::JsonRules::StoredFile,
                                              byJsoncpp) &&
            byJsoncpp.isArray() && isWhole) {
            toolsupport::expectSameReading(whole, byJsoncpp, "whole");
        }
    }
    // Both readers were put to the test: plain texts and others came up.
    EXPECT_GT(plain, texts / 4);
    EXPECT_LT(plain, texts);
}

}  // namespace
}  // namespace indexfolder
