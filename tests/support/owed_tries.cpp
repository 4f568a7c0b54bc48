// SPDX-License-Identifier: MIT
#include "support/owed_tries.h"

#include <memory>
#include <sstream>

#include <json/json.h>

#include "support/test_support.h"

namespace testsupport {

namespace {

// A time of the file moved back; 0 stays 0 (no try yet).
void moveBack(Json::Value& time, time_t seconds)
{
    // A value that is not a 64-bit integer, or is 0 or below, is left exactly as it was.
    if (time.isInt64() && time.asInt64() > 0) {
        const Json::Int64 moved = time.asInt64() - static_cast<Json::Int64>(seconds);
        // The result is held at 1 or more: 100 moved back by 500 would be -400 and becomes 1,
        // because a 0 would read as "no try yet".
        time = moved > 0 ? moved : 1;
    }
}

std::string lineOf(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

}  // namespace

void moveOwedTriesBack(const std::string& queuePath, time_t seconds)
{
    std::istringstream in(readFile(queuePath));
    std::string text;
    std::string line;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    while (std::getline(in, line)) {
        Json::Value value;
        // A line that does not parse, or is not an array with a string first, skips this block and
        // goes back to the file as it was read.
        if (reader->parse(line.data(), line.data() + line.size(), &value, nullptr) &&
            value.isArray() && !value.empty() && value[0].isString()) {
            // ["step", place, id, last try, first failure, queued by] and
            // ["tried", id, tries, last try, first failure]
            const std::string kind = value[0].asString();
            if (kind == "step" && value.size() == 6) {
                moveBack(value[3], seconds);
                moveBack(value[4], seconds);
                line = lineOf(value);
            } else if (kind == "tried" && value.size() == 5) {
                moveBack(value[3], seconds);
                moveBack(value[4], seconds);
                line = lineOf(value);
            }
        }
        // getline strips the line end, so it is put back here, also after a last line that had
        // none.
        text += line + "\n";
    }
    // Written only after the whole text was read and rebuilt, as it replaces the same file.
    writeFile(queuePath, text);
}

}  // namespace testsupport
