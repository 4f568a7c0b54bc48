// SPDX-License-Identifier: MIT
#include "apply_report.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "config/fixed_paths.h"
#include "entry_table.h"
#include "json_words.h"
#include "path/entry_path.h"
#include "folders/folder_state.h"

namespace indexfolder {

namespace {

using VELKIndexUtils::CallerList;
using VELKIndexUtils::SetAsideEntry;

// Turns a filled ApplyReport into text for a person or into a JSON object, changing nothing in it.
// Both forms take set-aside entries from the plan, the added, deleted and updated lists from the
// action, and share bits and indexer runs from the report itself. The text is built section by
// section, with columns aligned to the longest label, while the JSON keeps its lists even when
// they are empty. The plan and action pointers start as null and are followed without a test, so a
// caller must set both first.
struct Reasoned {
    std::string label;
    const char* reason;
};

// The entries that the apply does not take as given, as a person reads
// them. A changed entry set aside for the same "path" as a new-list entry
// is not told twice.
void sortSetAside(const std::vector<SetAsideEntry>& setAside, std::vector<Reasoned>& dropped,
                  std::vector<Reasoned>& kept)
{
    // Holds views rather than copies of the paths, so the entries in setAside must stay alive and
    // unchanged while the loop runs.
    std::unordered_set<std::string_view> toldPaths;
    for (const SetAsideEntry& aside : setAside) {
        const auto path = VELKIndexUtils::entryPathView(aside.entry);
        // Only a changed-list entry is ever skipped, and only when its path was told earlier in
        // the loop, so the result depends on new-list entries standing first. An entry without a
        // path is told every time.
        if (aside.list == CallerList::ChangedEntries && path && toldPaths.count(*path) != 0) {
            continue;
        }
        if (path) {
            toldPaths.insert(*path);
        }
        const Reasoned line{entryLabel(aside.entry), VELKIndexUtils::describe(aside.state)};
        (aside.keptStored ? kept : dropped).push_back(line);
    }
}

void appendReasoned(std::string& text, const std::string& title, const std::vector<Reasoned>& lines)
{
    if (lines.empty()) {
        return;
    }
    std::size_t width = 0;
    for (const Reasoned& line : lines) {
        width = std::max(width, line.label.size());
    }
    text += title + " (" + std::to_string(lines.size()) + "):\n";
    for (const Reasoned& line : lines) {
        // With labels of 5 and 9 bytes the width is 9, so the short one is followed by 9 - 5 + 2 =
        // 6 spaces and the long one by 2. The width is the maximum, so the subtraction cannot wrap
        // below zero.
        text += "  " + line.label + std::string(width - line.label.size() + 2, ' ') + line.reason +
                "\n";
    }
}

// "  /docs/reports  [photo,video] (default)", the media types aligned.
void appendEntries(std::string& text, const char* title, const Json::Value& entries)
{
    if (!entries.isArray() || entries.empty()) {
        return;
    }
    std::vector<std::string> labels;
    std::size_t width = 0;
    for (const Json::Value& entry : entries) {
        // One label is stored for each entry, none skipped, because the second loop pairs
        // labels[i] with entries[i].
        labels.push_back(entryLabel(entry));
        width = std::max(width, labels.back().size());
    }
    text += std::string(title) + " (" + std::to_string(entries.size()) + "):\n";
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
        const Json::Value* isDefault = memberOf(entries[i], "default");
        // The type is tested before asBool, which JsonCpp refuses for a string or an object. An
        // entry whose "default" is absent or not a boolean is shown unmarked.
        const bool marked = isDefault != nullptr && isDefault->isBool() && isDefault->asBool();
        text += "  " + labels[i] + std::string(width - labels[i].size() + 2, ' ') + "[" +
                mediaText(entries[i]) + "]" + (marked ? " (default)" : "") + "\n";
    }
}

bool removesFile(const ApplyReport& report)
{
    return report.plan->file == VELKIndexUtils::FileStep::Remove;
}

std::string fileLine(const ApplyReport& report)
{
    const std::string where = std::string(" (") + VELKIndexUtils::paths::kConfFile + ")";
    if (!report.dryRun) {
        // The stored flag is tested before the plan's step, since the plan tells only what was to
        // be done: a removal that failed must read "not stored", not "removed".
        return std::string(!report.stored        ? "not stored"
                           : removesFile(report) ? "removed"
                                                 : "written") +
               where;
    }
    std::string line =
        std::string(removesFile(report) ? "would be removed" : "would be written") + where;
    // A non-zero value is an errno. It is added to the planned outcome instead of replacing it, so
    // the line tells both what the apply intends and why it would fail.
    if (report.storeError != 0) {
        line += ", but the store would fail now: " + std::string(std::strerror(report.storeError));
    }
    return line;
}

// Joins with commas the shares whose bit goes the asked way. An empty result means there are none,
// and shareBitsLine then leaves out that half of its sentence.
std::string shareNames(const ApplyReport& report, bool set)
{
    std::string names;
    for (const VELKIndexUtils::ShareBitChange& change : report.shareBits) {
        if (change.set == set) {
            names += (names.empty() ? "" : ", ") + change.share;
        }
    }
    return names;
}

std::string shareBitsLine(const ApplyReport& report)
{
    // Has to come before the test for an empty change list: after a failed store, an empty list
    // does not show that the bits agree with anything.
    if (!report.stored) {
        return "unchanged";
    }
    if (report.shareBits.empty()) {
        return "already in step with the list";
    }
    const std::string would = report.dryRun ? "would be " : "";
    std::string line;
    // For a dry run that sets the bit on a and b and clears it on c, the line becomes "would be
    // set on a, b; would be cleared on c".
    for (const bool set : {true, false}) {
        const std::string names = shareNames(report, set);
        if (!names.empty()) {
            line += (line.empty() ? "" : "; ") + would + (set ? "set on " : "cleared on ") + names;
        }
    }
    return line;
}

// One argument as a shell would need it to be typed.
std::string shellQuoted(const std::string& argument)
{
    const char* const kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./,:=+@%";
    // Arguments made up solely of the listed characters are printed bare. An empty argument must
    // not pass here, or it would vanish from the command line; it comes out as a pair of quotes.
    if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string::npos) {
        return argument;
    }
    std::string quoted = "'";
    for (char c : argument) {
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting opened again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string commandText(const std::vector<std::string>& command)
{
    std::string text;
    for (const std::string& argument : command) {
        text += (text.empty() ? "" : " ") + shellQuoted(argument);
    }
    return text;
}

// Gives readers of the JSON an array in every case, also when the list is null or of another type.
Json::Value listOrEmpty(const Json::Value& list)
{
    return list.isArray() ? list : Json::Value(Json::arrayValue);
}

const char* listName(CallerList list)
{
    return list == CallerList::NewList ? "new" : "changed";
}

}  // namespace

std::string applyReportText(const ApplyReport& report)
{
    std::string text = report.dryRun ? "Dry run: nothing is changed.\n" : "";
    std::vector<Reasoned> dropped;
    std::vector<Reasoned> kept;
    sortSetAside(report.plan->setAside, dropped, kept);
    appendReasoned(text, "Set aside", dropped);
    appendReasoned(text, "Kept stored as they were, not checked now", kept);
    appendEntries(text, "Added", report.action->addedFolders);
    appendEntries(text, "Deleted", report.action->deletedFolders);
    appendEntries(text, "Updated", report.action->updatedFolders);
    // This line and the next are printed for every report, unlike the sections around them, which
    // disappear when they have no entries.
    text += "Configuration file: " + fileLine(report) + "\n";
    text += "Share index folder bits: " + shareBitsLine(report) + "\n";
    if (!report.indexerRuns.empty()) {
        text += "Indexer runs, in order (" + std::to_string(report.indexerRuns.size()) + "):\n";
        for (const std::vector<std::string>& run : report.indexerRuns) {
            text += "  " + commandText(run) + "\n";
        }
    }
    return text;
}

Json::Value applyReportJson(const ApplyReport& report)
{
    Json::Value json(Json::objectValue);
    json["formatVersion"] = kApplyReportFormat;
    json["dryRun"] = report.dryRun;
    json["setAside"] = Json::Value(Json::arrayValue);
    json["keptStored"] = Json::Value(Json::arrayValue);
    // No entry is left out here, unlike in the text: a changed entry with the same path as a
    // new-list entry gets its own item, and "list" tells the two apart. Items under "keptStored"
    // carry no "list".
    for (const SetAsideEntry& aside : report.plan->setAside) {
        Json::Value item(Json::objectValue);
        item["entry"] = aside.entry;
        item["reason"] = VELKIndexUtils::describe(aside.state);
        if (aside.keptStored) {
            json["keptStored"].append(item);
        } else {
            item["list"] = listName(aside.list);
            json["setAside"].append(item);
        }
    }
    json["added"] = listOrEmpty(report.action->addedFolders);
    json["deleted"] = listOrEmpty(report.action->deletedFolders);
    json["updated"] = listOrEmpty(report.action->updatedFolders);
    json["configurationFile"] = !report.stored        ? "not stored"
                                : removesFile(report) ? "removed"
                                                      : "written";
    // The two kinds of report differ in one key: "storeError" is there only for a dry run, as null
    // when no error is expected, and "workOwed" only for a real apply. A reader should look at
    // "dryRun" first.
    if (report.dryRun) {
        json["storeError"] =
            report.storeError == 0 ? Json::Value() : Json::Value(std::strerror(report.storeError));
    } else {
        json["workOwed"] = report.workOwed;
    }
    json["shareBits"] = Json::Value(Json::arrayValue);
    for (const VELKIndexUtils::ShareBitChange& change : report.shareBits) {
        Json::Value item(Json::objectValue);
        item["share"] = change.share;
        item["indexFolderBit"] = change.set;
        json["shareBits"].append(item);
    }
    json["indexerRuns"] = Json::Value(Json::arrayValue);
    for (const std::vector<std::string>& run : report.indexerRuns) {
        Json::Value command(Json::arrayValue);
        for (const std::string& argument : run) {
            // Arguments stay separate and unquoted here, so a program can run the command without
            // undoing any shell quoting.
            command.append(argument);
        }
        json["indexerRuns"].append(command);
    }
    return json;
}

}  // namespace indexfolder
