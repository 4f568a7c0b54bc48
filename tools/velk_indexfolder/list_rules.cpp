// SPDX-License-Identifier: MIT
#include "list_rules.h"

#include <unordered_map>
#include <unordered_set>

#include "config/utf8_validity.h"
#include "input_quote.h"
#include "json_words.h"
#include "path/entry_path.h"

namespace indexfolder {

namespace {

// Members that may be left out, but must be true or false where present.
const char* const kFlagMembers[] = {"photo", "music", "video", "default"};

// Counts from 0, so the first entry of a list is "element 0".
std::string elementName(Json::ArrayIndex index)
{
    return "element " + std::to_string(index);
}

// The problems of one element's members, in a fixed order; the first
// problem of its "path" ends the look at it.
void appendEntryProblems(const Json::Value& element, Json::ArrayIndex index,
                         std::vector<ListProblem>& problems)
{
    const std::string name = elementName(index);
    if (!element.isObject()) {
        problems.push_back({&element, name + " is " + jsonTypeName(element) +
                                          ", not an index folder entry (an object)"});
        // A value that is not an object has no members to look at, so this is its only problem
        // from here.
        return;
    }
    const Json::Value* path = memberOf(element, "path");
    if (path == nullptr) {
        problems.push_back({&element, name + " has no \"path\""});
    } else if (!path->isString()) {
        problems.push_back(
            {path, name + ": \"path\" is " + jsonTypeName(*path) + ", not a string"});
    } else {
        // The branches above leave only a string "path" here, which the dereference relies on.
        const std::string problem = sharePathProblem(*VELKIndexUtils::entryPathView(element));
        if (!problem.empty()) {
            problems.push_back(
                {path, name + ": \"path\" " + quotedJsonInput(path->asString()) + " " + problem});
        }
    }
    // Reached even when "path" is missing or wrong, so one element can give several problems in a
    // single run.
    const Json::Value* displayName = memberOf(element, "name");
    if (displayName != nullptr && !displayName->isString()) {
        problems.push_back(
            {displayName, name + ": \"name\" is " + jsonTypeName(*displayName) + ", not a string"});
    }
    for (const char* flag : kFlagMembers) {
        const Json::Value* member = memberOf(element, flag);
        if (member != nullptr && !member->isBool()) {
            problems.push_back({member, name + ": \"" + flag + "\" is " + jsonTypeName(*member) +
                                            ", not true or false"});
        }
    }
}

}  // namespace

// The order of the tests decides which problem is named, as only the first is returned, and later
// tests lean on earlier ones: front() needs a path that is not empty.
std::string sharePathProblem(std::string_view path)
{
    if (path.empty()) {
        return "is empty";
    }
    if (path.front() != '/') {
        return "does not begin with '/'";
    }
    if (path.find('\0') != std::string_view::npos) {
        return "holds a NUL byte";
    }
    if (!VELKIndexUtils::isValidUtf8(path)) {
        return "is not valid UTF-8";
    }
    // Tested before the '/' at the end, so that "/" is said to name no share rather than to end in
    // '/'. The size test also guards the read of path[1].
    if (path.size() == 1 || path[1] == '/') {
        return "names no share";
    }
    if (path.back() == '/') {
        return "ends in '/'";
    }
    // Begins after the leading '/'. For "/docs/a" the first pass takes "docs" from 1 to 5, the
    // second "a" from 6 to 7, and start becomes 8, past the size of 7, which ends the loop.
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        end = end == std::string_view::npos ? path.size() : end;
        const std::string_view component = path.substr(start, end - start);
        if (component.empty()) {
            return "has an empty component ('//')";
        }
        // The whole component is compared, so names such as ".git" or "..." pass.
        if (component == "." || component == "..") {
            return "has a '" + std::string(component) + "' component";
        }
        start = end + 1;
    }
    return std::string();
}

// The problems point into `list`, so it must stay alive and unchanged for as long as they are
// used.
std::vector<ListProblem> listProblems(const Json::Value& list)
{
    std::vector<ListProblem> problems;
    // The keys are views of the strings in `list`, not copies, which holds because the list is not
    // changed during the walk.
    std::unordered_map<std::string_view, Json::ArrayIndex> firstWithPath;
    for (Json::ArrayIndex index = 0; index < list.size(); ++index) {
        const Json::Value& element = list[index];
        appendEntryProblems(element, index, problems);
        // A string "path" that breaks the path rules still takes part, so two entries with
        // "/docs/" are reported both for the path and for the repeat.
        const auto path = VELKIndexUtils::entryPathView(element);
        if (!path) {
            continue;
        }
        // emplace leaves an existing key as it is, so every repeat is measured against the first
        // use: with "/docs" in elements 0, 2 and 5, both 2 and 5 name element 0.
        const auto [first, isNew] = firstWithPath.emplace(*path, index);
        if (!isNew) {
            problems.push_back({memberOf(element, "path"),
                                elementName(index) + ": \"path\" " + quotedJsonInput(*path) +
                                    " is also the \"path\" of " + elementName(first->second)});
        }
    }
    return problems;
}

std::vector<ListProblem> changedEntriesNotInNew(const Json::Value& changed,
                                                const Json::Value& newList,
                                                const std::string& newListName)
{
    // Collected once, so that each changed entry needs one lookup instead of a walk through the
    // new list.
    std::unordered_set<std::string_view> newPaths;
    for (const Json::Value& entry : newList) {
        if (const auto path = VELKIndexUtils::entryPathView(entry)) {
            newPaths.insert(*path);
        }
    }
    std::vector<ListProblem> problems;
    for (Json::ArrayIndex index = 0; index < changed.size(); ++index) {
        const auto path = VELKIndexUtils::entryPathView(changed[index]);
        // An entry that yields no path is passed over here; listProblems is what reports it.
        if (path && newPaths.count(*path) == 0) {
            // The element number and the pointer belong to `changed`, while the name in the
            // message is that of the new list.
            problems.push_back({&changed[index], elementName(index) + ": no entry of " +
                                                     newListName + " has the \"path\" " +
                                                     quotedJsonInput(*path)});
        }
    }
    return problems;
}

}  // namespace indexfolder
