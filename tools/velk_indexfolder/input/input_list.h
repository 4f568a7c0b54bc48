// SPDX-License-Identifier: MIT
// Reading an index folder list that the user hands in (NEW, CHANGED, the
// FILE of --list): a file, or standard input for "-". Its text must be
// strict JSON and its value an array that follows the list rules; anything
// else is refused before a single entry is looked at. Every problem is one
// line, "FILE:LINE:COLUMN: what is wrong".
#ifndef VELK_INDEXFOLDER_INPUT_LIST_H
#define VELK_INDEXFOLDER_INPUT_LIST_H

#include <cstddef>
#include <string>
#include <vector>

#include <json/json.h>

#include "input/list_rules.h"

namespace indexfolder {

// Past this many problems in one input, the rest are counted, not listed.
inline constexpr std::size_t kMaxReportedProblems = 20;

struct InputList {
    bool ok = false;
    std::string name;  // as messages name it
    Json::Value list;  // when ok
    // The side table of its entries' paths, when ok: views into `list`,
    // which stay valid while it is moved, never copied.
    VELKIndexUtils::EntryPaths paths;
    std::string text;                   // the text it was read from, for the places of problems
    std::vector<std::string> problems;  // when !ok: one line each
};

// What the input may be: a list, or (for the changed entries of an apply)
// also one entry, as `find --json` prints it, which reads as a list of it.
enum class InputShape { List, ListOrEntry };

// `source` is a file name or "-"; `limit` the most bytes it may hold
// (Invocation::maxInputBytes).
InputList readInputList(const std::string& source, std::size_t limit,
                        InputShape shape = InputShape::List);

// Turns problems found in `input`'s list into its lines of problems, and
// marks it not ok when there is any.
void addProblems(InputList& input, const std::vector<ListProblem>& problems);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_INPUT_LIST_H
