/*
 * Turns an ApplyPlan into output: printPlanText writes lines for a reader, planJson builds a value
 * for scripts. Both read the same lists and take the file's outcome from one word table, but the
 * text words a dry run as what would happen, while the JSON marks it with a flag. The indexer runs
 * appear in either form only for a dry run. The plan is never altered.
 */
#include "plan_output.h"

#include "config/fixed_paths.h"

namespace indexfolder {

namespace {

const char* const kMediaFlags[] = {"photo", "music", "video"};

// A missing member, or one that is not a JSON boolean, counts as false: 1 or "true" does not set a
// flag. Json::Value::find raises an error on a value that is neither an object nor null, so the
// entry must be an object; describeEntry has settled that before it asks.
bool isTrue(const Json::Value& entry, const char* member)
{
    const Json::Value* value = entry.find(member, member + std::char_traits<char>::length(member));
    return value != nullptr && value->isBool() && value->asBool();
}

std::string compactJson(const Json::Value& value)
{
    // With an empty indentation the writer puts the whole value on one line, and it escapes
    // control characters inside strings, so an odd path cannot break the listing.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// A path that prints as itself on one line.
bool isPrintablePath(const Json::Value* path)
{
    if (path == nullptr || !path->isString() || path->asString().empty()) {
        return false;
    }
    // Taken as unsigned, so that UTF-8 bytes from 0x80 up are not negative and do not fall below
    // 0x20.
    for (unsigned char c : path->asString()) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// "/docs/reports  [photo,video]", "(default)" marked; an entry whose "path"
// would not print as itself is shown as JSON.
std::string describeEntry(const Json::Value& entry)
{
    const Json::Value* path = entry.isObject() ? entry.find("path", "path" + 4) : nullptr;
    if (!isPrintablePath(path)) {
        return compactJson(entry);
    }
    std::string text = path->asString();
    std::string flags;
    for (const char* flag : kMediaFlags) {
        if (isTrue(entry, flag)) {
            flags += flags.empty() ? "" : ",";
            flags += flag;
        }
    }
    text += "  [" + (flags.empty() ? std::string("no media") : flags) + "]";
    if (isTrue(entry, "default")) {
        text += " (default)";
    }
    return text;
}

// A null list has size 0 and nothing to walk, so it prints as "Added (0): none", just like an
// empty array.
void printSection(std::ostream& out, const std::string& title, const Json::Value& entries)
{
    out << title << " (" << entries.size() << ")" << (entries.empty() ? ": none" : ":") << "\n";
    for (const Json::Value& entry : entries) {
        out << "  " << describeEntry(entry) << "\n";
    }
}

const char* fileOutcomeWord(FileOutcome outcome)
{
    switch (outcome) {
        case FileOutcome::Written: return "written";
        case FileOutcome::Removed: return "removed";
        case FileOutcome::NotStored: return "not stored";
    }
    return "not stored";
}

std::string fileLine(const ApplyPlan& plan)
{
    const std::string where = VELKIndexUtils::paths::kConfFile;
    if (!plan.dryRun) {
        return std::string(fileOutcomeWord(plan.file)) + " (" + where + ")";
    }
    return std::string(plan.file == FileOutcome::Removed ? "would be removed"
                                                         : "would be written") +
           " (" + where + ")";
}

// The file's outcome is tested first: when the file is not stored, shareBitsUpdated has no say.
// planJson joins the two conditions the same way.
std::string shareBitsLine(const ApplyPlan& plan)
{
    if (plan.file == FileOutcome::NotStored) {
        return "unchanged";
    }
    if (!plan.shareBitsUpdated) {
        return "left alone (nothing added or deleted)";
    }
    return plan.dryRun ? "would be brought in step with the new list"
                       : "brought in step with the new list";
}

std::string commandText(const CommandLine& command)
{
    std::string text;
    for (const std::string& argument : command) {
        // shellQuoted gives at least two quotes even for an empty argument, so the text is empty
        // only before the first argument and no separating space gets lost.
        text += (text.empty() ? "" : " ") + shellQuoted(argument);
    }
    return text;
}

// Scripts get an array for each of the four lists, [] rather than null when the plan left one
// unset.
Json::Value listOrEmpty(const Json::Value& list)
{
    return list.isArray() ? list : Json::Value(Json::arrayValue);
}

}  // namespace

std::string shellQuoted(const std::string& argument)
{
    const char* const kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./,:=+@%";
    if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string::npos) {
        return argument;
    }
    // Nothing is special to a shell inside single quotes except the quote itself, which has to
    // close the string, stand escaped and open it again: it's becomes 'it'\''s', and an empty
    // argument becomes ''.
    std::string quoted = "'";
    for (char c : argument) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

void printPlanText(std::ostream& out, const ApplyPlan& plan)
{
    if (plan.dryRun) {
        out << "Dry run: nothing is changed.\n";
    }
    printSection(out, "Dropped, folder does not exist", plan.dropped);
    printSection(out, "Added", plan.added);
    printSection(out, "Deleted", plan.deleted);
    printSection(out, "Updated", plan.updated);
    out << "Configuration file: " << fileLine(plan) << "\n";
    out << "Share index folder bits: " << shareBitsLine(plan) << "\n";
    if (plan.dryRun) {
        out << "Indexer runs, in order (" << plan.indexerRuns.size() << ")"
            << (plan.indexerRuns.empty() ? ": none" : ":") << "\n";
        for (const CommandLine& run : plan.indexerRuns) {
            out << "  " << commandText(run) << "\n";
        }
    }
}

Json::Value planJson(const ApplyPlan& plan)
{
    Json::Value json(Json::objectValue);
    json["dryRun"] = plan.dryRun;
    json["dropped"] = listOrEmpty(plan.dropped);
    json["added"] = listOrEmpty(plan.added);
    json["deleted"] = listOrEmpty(plan.deleted);
    json["updated"] = listOrEmpty(plan.updated);
    json["configurationFile"] = fileOutcomeWord(plan.file);
    json["shareBitsUpdated"] = plan.file != FileOutcome::NotStored && plan.shareBitsUpdated;
    if (plan.dryRun) {
        Json::Value runs(Json::arrayValue);
        for (const CommandLine& run : plan.indexerRuns) {
            Json::Value command(Json::arrayValue);
            // Arguments go in unquoted, one element each, since the array already keeps them
            // apart.
            for (const std::string& argument : run) {
                command.append(argument);
            }
            runs.append(command);
        }
        json["indexerRuns"] = runs;
    }
    return json;
}

}  // namespace indexfolder
