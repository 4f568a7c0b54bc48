// SPDX-License-Identifier: MIT
#include "fuzz_input.h"

#include "fuzz_device.h"

namespace fuzzinput {

// Turns fuzzer bytes into share paths and JSON values, all drawn from one provider, so the same
// input gives the same list again. Control runs downwards: list draws elements, element mostly
// draws an entry, and entry draws a path and flags, with sharePath supplying the text. Each switch
// gives its low numbers to odd values and the rest to the usual one. An exhausted provider yields
// the lowest number, which is why spent input gives null from list and element.
std::string sharePath(FuzzedDataProvider& input)
{
    const auto& known = fuzzdevice::interestingPaths();
    if (input.ConsumeBool()) {
        return known[input.ConsumeIntegralInRange<size_t>(0, known.size() - 1)];
    }
    return input.ConsumeRandomLengthString(64);
}

namespace {

Json::Value arrayOf(const Json::Value& only)
{
    Json::Value array(Json::arrayValue);
    array.append(only);
    return array;
}

// Numbers 5 to 9 reach the default, so half the range gives a plain string; the others give a
// "path" of another type, two of them with a real path nested inside.
Json::Value pathValue(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange(0, 9)) {
        case 0: return input.ConsumeIntegral<int>();
        case 1: return arrayOf(sharePath(input));
        case 2: {
            Json::Value object(Json::objectValue);
            object["path"] = sharePath(input);
            return object;
        }
        case 3: return Json::Value();
        case 4: return input.ConsumeBool();
        default: return sharePath(input);
    }
}

Json::Value flagValue(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: return "yes";
        case 1: return input.ConsumeIntegral<int>();
        case 2: return Json::Value(Json::arrayValue);
        default: return input.ConsumeBool();
    }
}

Json::Value entry(FuzzedDataProvider& input)
{
    Json::Value value(Json::objectValue);
    // The path is left out when the first draw is true and the second false, one of four
    // combinations. A false first draw skips the second, so it uses no input.
    if (!input.ConsumeBool() || input.ConsumeBool()) {
        value["path"] = pathValue(input);
    }
    if (input.ConsumeBool()) {
        value["name"] = input.ConsumeRandomLengthString(16);
    }
    for (const char* flag : {"photo", "music", "video", "default"}) {
        if (input.ConsumeBool()) {
            value[flag] = flagValue(input);
        }
    }
    return value;
}

}  // namespace

Json::Value element(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange(0, 15)) {
        case 0: return Json::Value();
        case 1: return sharePath(input);
        case 2: return input.ConsumeFloatingPoint<double>();
        // Gives an array inside the list, whose entry must not be taken for one of the list's own.
        case 3: return arrayOf(entry(input));
        default: return entry(input);
    }
}

Json::Value list(FuzzedDataProvider& input, size_t maxEntries)
{
    switch (input.ConsumeIntegralInRange(0, 19)) {
        case 0: return Json::Value();
        case 1: return sharePath(input);
        case 2: return entry(input);  // an object where a list belongs
        default: break;
    }
    Json::Value value(Json::arrayValue);
    const size_t count = input.ConsumeIntegralInRange<size_t>(0, maxEntries);
    // count is an upper limit: without the test for remaining bytes, spent input would pad the
    // list with nulls.
    for (size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        value.append(element(input));
    }
    return value;
}

}  // namespace fuzzinput
