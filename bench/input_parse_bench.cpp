// SPDX-License-Identifier: MIT
// The command's reading of an input list of 100,000 entries as the library
// writes it: the strict check and parse, against the least parse that
// builds the same tree (baseline/plain_parse.h). As context, against
// jsoncpp's strict parse of the same text alone, the floor of a command
// that reads with jsoncpp.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "baseline/plain_parse.h"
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

Json::Value strictParse()
{
    Json::Value value;
    if (indexfolder::parseStrictJson(inputText(), value)) {
        benchsupport::fail("the strict parse refused the input");
    }
    requireList(value);
    return value;
}

Json::Value leastParse()
{
    Json::Value value = baseline::parsePlainly(inputText());
    requireList(value);
    return value;
}

// Both readings give the list that was written, before either is timed.
void requireSameTrees()
{
    const Json::Value written = benchsupport::folderList(0, kEntries, kShares);
    if (strictParse() != written || leastParse() != written) {
        benchsupport::fail("the two parses do not both give the list that was written");
    }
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
    const std::string subject = "strict check and parse of an input list, " + size + " entries";
    benchreport::addFigure(
        {"input/strict_parse_vs_least_parse/" + size, subject,
         "1 recursive-descent pass building the same tree", benchreport::Target::AtMost, 1.2},
        benchmark::kMillisecond, [](benchmark::State& state) {
            requireSameTrees();
            benchreport::runPaired(state, {{}, &strictParse}, {{}, &leastParse});
        });
    benchreport::addFigure(
        {"input/strict_parse_vs_jsoncpp/" + size, subject, "jsoncpp's strict parse alone"},
        benchmark::kMillisecond, [](benchmark::State& state) {
            inputText();
            benchreport::runPaired(state, {{}, &strictParse}, {{}, &jsoncppStrictParse});
        });
    return true;
}();

}  // namespace
