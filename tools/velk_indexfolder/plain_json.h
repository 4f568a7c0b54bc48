// SPDX-License-Identifier: MIT
// The quick reading of a text in the plain form that nearly every list
// takes: strict JSON whose strings hold no escape and whose numbers are
// integers of at most 18 digits. One pass builds the value that the strict
// reading (strict_json.h) builds of the same text, offsets and all; the
// names of an entry's own members are shared, not copied. Anything else,
// every fault included, is left to the strict reading, which alone says
// what is wrong.
#ifndef VELK_INDEXFOLDER_PLAIN_JSON_H
#define VELK_INDEXFOLDER_PLAIN_JSON_H

#include <string_view>

#include <json/json.h>

namespace indexfolder {

// True, with `value` filled, when `text` is plain JSON as above; false
// (`value` then holds nothing of use) for any other text.
bool readPlainJson(std::string_view text, Json::Value& value);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_PLAIN_JSON_H
