// SPDX-License-Identifier: MIT
// The rules a list handed to the command must follow to be a list of index
// folder entries that can work: every element an object whose "path" is a
// share path, "name" a string, the media types and "default" true or false
// where present, no "path" twice, and every changed entry in the new list.
#ifndef VELK_INDEXFOLDER_LIST_RULES_H
#define VELK_INDEXFOLDER_LIST_RULES_H

#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

struct ListProblem {
    const Json::Value* at;  // the value the problem is in, for its place in the text
    std::string what;       // "element 3: \"path\" \"/docs/\" ends in '/'"
    Json::ArrayIndex element = 0;
    std::string fix;         // how to mend the entry: "store the path without the '/' at its end"
    bool pathTwice = false;  // the element's "path" is an earlier element's
};

// Empty when `path` is a share path: "/", the share name, then optional
// folder names, each separated by one "/"; no empty, "." or ".." component,
// no "/" at the end, no NUL byte, valid UTF-8. Else what is wrong with it:
// "ends in '/'".
std::string sharePathProblem(std::string_view path);

// What breaks the rules in `list`, an array, in the order of its elements.
// `paths`, when not null, receives the side table of the entries' paths,
// taken in the same walk.
std::vector<ListProblem> listProblems(const Json::Value& list,
                                      VELKIndexUtils::EntryPaths* paths = nullptr);

// The entries of `changed` whose "path" no entry of the new list has, its
// paths given by their side table. Both lists keep the rules of
// listProblems.
std::vector<ListProblem> changedEntriesNotInNew(const Json::Value& changed,
                                                const VELKIndexUtils::EntryPaths& newPaths,
                                                const std::string& newListName);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_LIST_RULES_H
