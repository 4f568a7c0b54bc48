// SPDX-License-Identifier: MIT
// The least work that turns a JSON text into jsoncpp's tree: one
// recursive-descent pass that builds the Json::Value that jsoncpp's strict
// reader builds (integers as Int64, others as doubles; the names of an
// entry's members shared as the library shares them, so that neither side
// copies them), checking only what a parse cannot go on without: the
// grammar and the end of the text. No check of duplicate keys, of UTF-8 or
// of nesting depth, and no offsets. \u escapes, which no text of the
// benchmarks holds, are not decoded. Fails the benchmark on a text it
// cannot parse.
#ifndef VELK_BENCH_PLAIN_PARSE_H
#define VELK_BENCH_PLAIN_PARSE_H

#include <string_view>

#include <json/json.h>

namespace baseline {

Json::Value parsePlainly(std::string_view text);

}  // namespace baseline

#endif  // VELK_BENCH_PLAIN_PARSE_H
