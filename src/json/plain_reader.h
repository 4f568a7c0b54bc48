// SPDX-License-Identifier: MIT
// The quick reading of a text in the plain form that nearly every list
// takes: strict JSON whose strings hold no escape and whose numbers are
// integers of at most 18 digits. One pass builds the value that jsoncpp's
// readers build of the same text (the strict input's, the stored file's),
// offsets and all; the names of an
// entry's own members are shared, not copied. Anything else, every fault
// included, is left to the full readings, which alone say what is wrong.
// Internal: not exported.
#ifndef VELK_JSON_PLAIN_READER_H
#define VELK_JSON_PLAIN_READER_H

#include <string_view>

#include <json/json.h>

namespace VELKIndexUtils::json {

// Which of jsoncpp's readers the value is to equal: its configurable
// reader (a positive integer is an Int64), or its older default reader
// (a positive integer beyond 2^31 - 1 is a UInt64).
enum class PlainNumbers { AsCharReader, AsDefaultReader };

// True, with `value` filled, when `text` is plain JSON as above; false
// (`value` then holds nothing of use) for any other text.
bool readPlainJson(std::string_view text, Json::Value& value,
                   PlainNumbers numbers = PlainNumbers::AsCharReader);

}  // namespace VELKIndexUtils::json

#endif  // VELK_JSON_PLAIN_READER_H
