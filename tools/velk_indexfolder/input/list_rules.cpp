// SPDX-License-Identifier: MIT
#include "input/list_rules.h"

#include <functional>
#include <optional>
#include <unordered_set>

#include "command_interface/velk_command_interface.h"
#include "input/input_quote.h"
#include "output/json_words.h"

namespace indexfolder {

namespace {

const char* const kFlagMembers[] = {"photo", "music", "video", "default"};
constexpr std::size_t kFlagCount = sizeof kFlagMembers / sizeof kFlagMembers[0];

std::string elementName(Json::ArrayIndex index)
{
    return "element " + std::to_string(index);
}

// The text of a string value, NUL bytes and all.
std::string_view stringOf(const Json::Value& value)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    return {begin, static_cast<std::size_t>(end - begin)};
}

// The members of an entry that the rules look at, found in one walk over
// its members rather than one look-up each.
struct RuledMembers {
    const Json::Value* path = nullptr;
    const Json::Value* displayName = nullptr;
    const Json::Value* flags[kFlagCount] = {};
};

RuledMembers ruledMembersOf(const Json::Value& entry)
{
    RuledMembers members;
    for (auto member = entry.begin(), end = entry.end(); member != end; ++member) {
        const char* keyEnd = nullptr;
        const char* begin = member.memberName(&keyEnd);
        const std::string_view key(begin, static_cast<std::size_t>(keyEnd - begin));
        if (key == "path") {
            members.path = &*member;
        } else if (key == "name") {
            members.displayName = &*member;
        } else {
            for (std::size_t i = 0; i < kFlagCount; ++i) {
                if (key == kFlagMembers[i]) {
                    members.flags[i] = &*member;
                }
            }
        }
    }
    return members;
}

bool isDefaultEntry(const RuledMembers& members)
{
    const Json::Value* isDefault = members.flags[kFlagCount - 1];
    return isDefault != nullptr && isDefault->isBool() && isDefault->asBool();
}

// A default entry may carry one "/" after its share path, as earlier
// releases and hand edits stored it: the library takes it for the default
// entry of that path. It is taken as it stands, since the apply matches
// entries by their bytes: "/photo" in its place would be a deleted and an
// added entry, and the share reindexed whole. Any other entry keeps the
// strict form, so that one folder cannot be listed under two spellings.
std::string entryPathProblem(std::string_view path, bool isDefault)
{
    if (isDefault && path.size() > 2 && path.back() == '/' &&
        sharePathProblem(path.substr(0, path.size() - 1)).empty()) {
        return std::string();
    }
    return sharePathProblem(path);
}

// How to mend an entry whose "path" has `problem` (of sharePathProblem).
std::string pathFix(const std::string& problem)
{
    if (problem == "ends in '/'") {
        return "store its path without the '/' at its end";
    }
    if (problem.rfind("has an empty component", 0) == 0) {
        return "store its path with each '/' once";
    }
    return "give it the share path of its folder, or remove it";
}

// The problems of one element's members, in a fixed order; the first
// problem of its "path" ends the look at it. The element's name is made
// only for a problem. Gives the element's "path" when it is a string.
const Json::Value* appendEntryProblems(const Json::Value& element, Json::ArrayIndex index,
                                       std::vector<ListProblem>& problems)
{
    if (!element.isObject()) {
        problems.push_back({&element,
                            elementName(index) + " is " + jsonTypeName(element) +
                                ", not an index folder entry (an object)",
                            index, "remove it: it names no folder"});
        return nullptr;
    }
    const RuledMembers members = ruledMembersOf(element);
    if (const Json::Value* path = members.path; path == nullptr) {
        problems.push_back({&element, elementName(index) + " has no \"path\"", index,
                            "remove it: it names no folder"});
    } else if (!path->isString()) {
        problems.push_back(
            {path, elementName(index) + ": \"path\" is " + jsonTypeName(*path) + ", not a string",
             index, "remove it: it names no folder"});
    } else {
        const std::string problem = entryPathProblem(stringOf(*path), isDefaultEntry(members));
        if (!problem.empty()) {
            problems.push_back({path,
                                elementName(index) + ": \"path\" " +
                                    quotedJsonInput(path->asString()) + " " + problem,
                                index, pathFix(problem)});
        }
    }
    // A null member is taken as it stands: it is how the library reads and
    // prints a member an entry lacks (false, or no name), and an entry made
    // to say false instead would no longer equal the stored one, so the
    // apply would reindex a folder that did not change.
    if (const Json::Value* name = members.displayName;
        name != nullptr && !name->isString() && !name->isNull()) {
        problems.push_back(
            {name,
             elementName(index) + ": \"name\" is " + jsonTypeName(*name) + ", not a string or null",
             index, "make its \"name\" a string, or leave it out"});
    }
    for (std::size_t i = 0; i < kFlagCount; ++i) {
        const Json::Value* member = members.flags[i];
        if (member != nullptr && !member->isBool() && !member->isNull()) {
            problems.push_back({member,
                                elementName(index) + ": \"" + kFlagMembers[i] + "\" is " +
                                    jsonTypeName(*member) + ", not true, false or null",
                                index,
                                std::string("make its \"") + kFlagMembers[i] + "\" true or false"});
        }
    }
    return members.path != nullptr && members.path->isString() ? members.path : nullptr;
}

// The first element of each "path": an open-addressing table in one vector,
// so that 100,000 entries cost no allocation each.
class FirstWithPath {
public:
    explicit FirstWithPath(std::size_t entries)
    {
        std::size_t size = 16;
        while (size < 2 * entries) {
            size *= 2;
        }
        slots_.resize(size);
        mask_ = size - 1;
    }

    // The element that had `path` first, or nothing when `index` is the
    // first (it is noted then).
    std::optional<Json::ArrayIndex> find(std::string_view path, Json::ArrayIndex index)
    {
        std::size_t slot = std::hash<std::string_view>()(path) & mask_;
        while (slots_[slot].taken) {
            if (slots_[slot].path == path) {
                return slots_[slot].index;
            }
            slot = (slot + 1) & mask_;
        }
        slots_[slot] = {path, index, true};
        return std::nullopt;
    }

private:
    struct Slot {
        std::string_view path;
        Json::ArrayIndex index = 0;
        bool taken = false;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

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
    if (path.size() == 1 || path[1] == '/') {
        return "names no share";
    }
    if (path.back() == '/') {
        return "ends in '/'";
    }
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        end = end == std::string_view::npos ? path.size() : end;
        const std::string_view component = path.substr(start, end - start);
        if (component.empty()) {
            return "has an empty component ('//')";
        }
        if (component == "." || component == "..") {
            return "has a '" + std::string(component) + "' component";
        }
        start = end + 1;
    }
    return std::string();
}

std::vector<ListProblem> listProblems(const Json::Value& list, VELKIndexUtils::EntryPaths* paths)
{
    std::vector<ListProblem> problems;
    if (paths != nullptr) {
        *paths = VELKIndexUtils::EntryPaths();
        paths->reserve(list.size());
    }
    FirstWithPath firstWithPath(list.size());
    // Walked in order rather than indexed: each index is a look-up in the
    // array's tree.
    Json::ArrayIndex index = 0;
    for (auto element = list.begin(), end = list.end(); element != end; ++element, ++index) {
        const Json::Value* pathMember = appendEntryProblems(*element, index, problems);
        if (paths != nullptr) {
            paths->append(pathMember != nullptr ? std::optional(stringOf(*pathMember))
                                                : std::nullopt);
        }
        if (pathMember == nullptr) {
            continue;
        }
        const std::string_view path = stringOf(*pathMember);
        if (const auto first = firstWithPath.find(path, index)) {
            problems.push_back({pathMember,
                                elementName(index) + ": \"path\" " + quotedJsonInput(path) +
                                    " is also the \"path\" of " + elementName(*first),
                                index, "keep one of the two entries", true});
        }
    }
    return problems;
}

std::vector<ListProblem> changedEntriesNotInNew(const Json::Value& changed,
                                                const VELKIndexUtils::EntryPaths& newPaths,
                                                const std::string& newListName)
{
    std::unordered_set<std::string_view> paths;
    for (std::size_t index = 0; index < newPaths.size(); ++index) {
        if (const auto path = newPaths.pathOf(index)) {
            paths.insert(*path);
        }
    }
    std::vector<ListProblem> problems;
    for (Json::ArrayIndex index = 0; index < changed.size(); ++index) {
        const auto path = VELKIndexUtils::entryPathView(changed[index]);
        if (path && paths.count(*path) == 0) {
            problems.push_back({&changed[index],
                                elementName(index) + ": no entry of " + newListName +
                                    " has the \"path\" " + quotedJsonInput(*path),
                                index, "add it to " + newListName});
        }
    }
    return problems;
}

}  // namespace indexfolder
