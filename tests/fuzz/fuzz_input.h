// SPDX-License-Identifier: MIT
// Index folder lists built from fuzzer input: mostly entries of the fuzz
// device's interesting paths, with every kind of hostile element and member
// mixed in, so that the harnesses reach deep into the apply.
#ifndef VELK_FUZZ_INPUT_H
#define VELK_FUZZ_INPUT_H

#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <json/json.h>

namespace fuzzinput {

// A share path: one of the device's interesting paths, or raw bytes.
std::string sharePath(FuzzedDataProvider& input);

// One element of a list: usually an entry, sometimes any other JSON value.
Json::Value element(FuzzedDataProvider& input);

// A list of up to `maxEntries` elements; now and then not an array at all.
Json::Value list(FuzzedDataProvider& input, size_t maxEntries);

}  // namespace fuzzinput

#endif  // VELK_FUZZ_INPUT_H
