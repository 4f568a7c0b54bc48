// SPDX-License-Identifier: MIT
// The least work that makes the stored text of a list: the bytes that
// Json::Value::toStyledString gives for an array of flat objects (one tab
// per level, " : " between a name and its value, every array and object on
// lines of its own, a final newline), made in one pass over the entries
// into one string reserved once. Only what the benchmarks' lists hold is
// written: members that are strings of ASCII text, booleans, integers or
// null. Anything else fails the benchmark, so the floor never claims a text
// it does not make.
#ifndef VELK_BENCH_STYLED_LIST_H
#define VELK_BENCH_STYLED_LIST_H

#include <string>

#include <json/json.h>

namespace baseline {

std::string styledListText(const Json::Value& folders);

}  // namespace baseline

#endif  // VELK_BENCH_STYLED_LIST_H
