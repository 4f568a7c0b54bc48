// SPDX-License-Identifier: MIT
// The command's reading of an input list of 100,000 entries as the library
// writes it: the strict check and parse, against jsoncpp's strict parse of
// the same text alone. What the command adds on top is its lexical pass.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "input/strict_json.h"
#include "support/bench_device.h"
#include "support/entry_lists.h"
#include "support/figures.h"

namespace {

constexpr std::size_t kEntries = 100000;
constexpr std::size_t kShares = 100;

const std::string& inputText()
{
    static const std::string text = benchsupport::folderList(0, kEntries, kShares).toStyledString();
    return text;
}

void requireList(const Json::Value& value)
{
    if (!value.isArray() || value.size() != kEntries) {
        benchsupport::fail("the input did not parse to the whole list");
    }
}

void strictParse()
{
    Json::Value value;
    if (indexfolder::parseStrictJson(inputText(), value)) {
        benchsupport::fail("the strict parse refused the input");
    }
    requireList(value);
}

void jsoncppStrictParse()
{
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    const std::string& text = inputText();
    if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) {
        benchsupport::fail("jsoncpp refused the input");
    }
    requireList(value);
}

const bool registered = [] {
    const std::string size = std::to_string(kEntries);
    benchreport::addFigure(
        {"input/strict_parse_vs_jsoncpp/" + size,
         "strict check and parse of an input list, " + size + " entries",
         "jsoncpp's strict parse alone", benchreport::Target::AtMost, 1.2},
        benchmark::kMillisecond, [](benchmark::State& state) {
            inputText();
            benchreport::runPaired(state, {{}, &strictParse}, {{}, &jsoncppStrictParse});
        });
    return true;
}();

}  // namespace
