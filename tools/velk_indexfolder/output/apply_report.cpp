// SPDX-License-Identifier: MIT
#include "output/apply_report.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "command_interface/velk_command_interface.h"
#include "output/entry_table.h"
#include "output/json_words.h"

namespace indexfolder {

namespace {

using VELKIndexUtils::CallerList;
using VELKIndexUtils::SetAsideEntry;

using VELKIndexUtils::AccountedStep;
using VELKIndexUtils::StepKind;
using VELKIndexUtils::StepResult;

struct Reasoned {
    std::string label;
    std::string reason;
};

// The text report, handed to a sink in pieces as it is produced: the steps
// and runs of 100,000 folders make tens of megabytes of text, never held
// whole. Once the sink fails, nothing more is handed to it.
class ReportText {
public:
    explicit ReportText(const JsonStream::Sink& sink) : sink_(sink) {}

    ReportText& operator+=(std::string_view piece)
    {
        text_ += piece;
        if (text_.size() >= kPieceBytes) {
            flush();
        }
        return *this;
    }
    // Hands over the rest; false when the sink failed at any point.
    bool finish()
    {
        flush();
        return !failed_;
    }

private:
    void flush()
    {
        if (!text_.empty()) {
            failed_ = failed_ || !sink_(text_);
            text_.clear();
        }
    }

    static constexpr std::size_t kPieceBytes = 64 * 1024;

    const JsonStream::Sink& sink_;
    std::string text_;
    bool failed_ = false;
};

// The entries that the apply does not take as given, as a person reads
// them. A changed entry set aside for the same "path" as a new-list entry
// is not told twice.
void sortSetAside(const std::vector<SetAsideEntry>& setAside, std::vector<Reasoned>& dropped,
                  std::vector<Reasoned>& kept)
{
    std::unordered_set<std::string_view> toldPaths;
    for (const SetAsideEntry& aside : setAside) {
        const auto path = VELKIndexUtils::entryPathView(aside.entry);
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

void appendReasoned(ReportText& text, const std::string& title, const std::vector<Reasoned>& lines)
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
        text += "  " + line.label + std::string(width - line.label.size() + 2, ' ') + line.reason +
                "\n";
    }
}

// "  /docs/reports  [photo,video] (default)", the media types aligned.
// Each label is made twice, for the width and for its line, rather than
// held for every entry at once.
void appendEntries(ReportText& text, const char* title, const Json::Value& entries)
{
    if (!entries.isArray() || entries.empty()) {
        return;
    }
    std::size_t width = 0;
    for (const Json::Value& entry : entries) {
        width = std::max(width, entryLabel(entry).size());
    }
    text += std::string(title) + " (" + std::to_string(entries.size()) + "):\n";
    for (const Json::Value& entry : entries) {
        const std::string label = entryLabel(entry);
        const Json::Value* isDefault = memberOf(entry, "default");
        const bool marked = isDefault != nullptr && isDefault->isBool() && isDefault->asBool();
        text += "  " + label + std::string(width - label.size() + 2, ' ') + "[" + mediaText(entry) +
                "]" + (marked ? " (default)" : "") + "\n";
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
        return std::string(!report.stored        ? "not stored"
                           : removesFile(report) ? "removed"
                                                 : "written") +
               where;
    }
    if (!report.stored) {
        return "would not be stored, the apply would fail" + where +
               (report.storeError != 0 ? ": " + std::string(std::strerror(report.storeError))
                                       : std::string());
    }
    return std::string(removesFile(report) ? "would be removed" : "would be written") + where;
}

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

// Whether a real apply left its bit step undone: it failed and stays owed,
// or it went to the running apply with the rest.
bool bitsLeftUndone(const ApplyReport& report)
{
    if (report.dryRun) {
        return false;
    }
    if (report.handedOver) {
        return true;
    }
    if (report.steps == nullptr) {
        return false;
    }
    const auto isBits = [](const AccountedStep& step) { return step.kind == StepKind::Bits; };
    const auto undone = [&isBits](const AccountedStep& step) {
        return isBits(step) && step.result != StepResult::Done;
    };
    const std::vector<AccountedStep>& done = report.steps->carriedOut;
    const std::vector<AccountedStep>& owed = report.steps->leftOwed;
    return std::any_of(done.begin(), done.end(), undone) ||
           std::any_of(owed.begin(), owed.end(), isBits);
}

std::string shareBitsLine(const ApplyReport& report)
{
    if (!report.stored) {
        return "unchanged";
    }
    const std::string would = report.dryRun ? "would be " : "";
    std::string line;
    for (const bool set : {true, false}) {
        const std::string names = shareNames(report, set);
        if (!names.empty()) {
            line += (line.empty() ? "" : "; ") + would + (set ? "set on " : "cleared on ") + names;
        }
    }
    if (bitsLeftUndone(report)) {
        const std::string rest = report.handedOver
                                     ? "left to the running apply"
                                     : "not brought in step with the list: still owed";
        return line.empty() ? rest : line + "; the rest " + rest;
    }
    return line.empty() ? "already in step with the list" : line;
}

// One argument as a shell would need it to be typed.
std::string shellQuoted(const std::string& argument)
{
    const char* const kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./,:=+@%";
    if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string::npos) {
        return argument;
    }
    std::string quoted = "'";
    for (char c : argument) {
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

const char* listName(CallerList list)
{
    return list == CallerList::NewList ? "new" : "changed";
}

const char* kindName(StepKind kind)
{
    switch (kind) {
        case StepKind::Deleted: return "deleted";
        case StepKind::Bits: return "bits";
        case StepKind::Added: return "added";
        case StepKind::Updated: break;
    }
    return "updated";
}

const char* resultName(StepResult result)
{
    switch (result) {
        case StepResult::Done: return "done";
        case StepResult::StillOwed: return "still owed";
        case StepResult::GivenUp: return "given up";
        case StepResult::Foreseen: break;
    }
    return "foreseen";
}

const char* originText(const AccountedStep& step)
{
    return step.owedEarlier ? "owed by an earlier apply" : "this apply's own";
}

// "owed by an earlier apply, done"; a dry run tells only whose it is.
std::string stepLine(const AccountedStep& step)
{
    switch (step.result) {
        case StepResult::Done: return std::string(originText(step)) + ", done";
        case StepResult::StillOwed:
            return std::string(originText(step)) + ", not finished: still owed";
        case StepResult::GivenUp:
            return std::string(originText(step)) + ", failed too often: no longer owed";
        case StepResult::Foreseen: break;
    }
    return originText(step);
}

std::string_view stepPath(const ApplyReport& report, const AccountedStep& step)
{
    return report.steps->pathOf(step, *report.action);
}

// The length of stepLabel's text, without building it.
std::size_t stepLabelWidth(const AccountedStep& step, std::string_view path)
{
    return step.kind == StepKind::Bits ? std::strlen("share bits")
                                       : std::strlen(kindName(step.kind)) + 1 + path.size();
}

// The steps as appendReasoned lays them out, one line at a time: no label
// of 100,000 steps is held at once.
void appendStepLines(ReportText& text, const std::string& title, const ApplyReport& report,
                     const std::vector<AccountedStep>& steps, bool withResult)
{
    if (steps.empty()) {
        return;
    }
    std::size_t width = 0;
    for (const AccountedStep& step : steps) {
        width = std::max(width, stepLabelWidth(step, stepPath(report, step)));
    }
    text += title + " (" + std::to_string(steps.size()) + "):\n";
    for (const AccountedStep& step : steps) {
        const std::string label = stepLabel(step, stepPath(report, step));
        text += "  " + label + std::string(width - label.size() + 2, ' ') +
                (withResult ? stepLine(step) : std::string(originText(step))) + "\n";
    }
}

// The indexer runs of the steps carried out, in order, each as its command
// line, handed to `visit` one at a time.
template <typename Visit>
void visitCommandLines(const ApplyReport& report, Visit visit)
{
    if (report.steps == nullptr) {
        return;
    }
    for (const AccountedStep& step : report.steps->carriedOut) {
        report.steps->visitRuns(step, stepPath(report, step),
                                [&visit](const VELKIndexUtils::IndexerRun& run) {
                                    visit(VELKIndexUtils::commandLineOf(run));
                                });
    }
}

std::size_t runCount(const ApplyReport& report)
{
    std::size_t count = 0;
    if (report.steps != nullptr) {
        for (const AccountedStep& step : report.steps->carriedOut) {
            for (const VELKIndexUtils::PairRun& run : VELKIndexUtils::kPairRuns) {
                count += (step.runs & run.bit) != 0 ? 1 : 0;
            }
        }
    }
    return count;
}

void appendSteps(ReportText& text, const ApplyReport& report)
{
    if (report.steps == nullptr) {
        return;
    }
    appendStepLines(
        text, report.dryRun ? "Steps it would carry out, in order" : "Steps carried out, in order",
        report, report.steps->carriedOut, !report.dryRun);
    appendStepLines(text, "Still owed", report, report.steps->leftOwed, false);
    if (report.handedOver) {
        text += "Steps handed to the running apply" +
                (report.workerPid != 0 ? " (pid " + std::to_string(report.workerPid) + ")"
                                       : std::string()) +
                ", which carries them out\n";
    }
}

void writeEntries(JsonStream& json, const char* name, const Json::Value& entries)
{
    json.key(name);
    json.beginArray();
    if (entries.isArray()) {
        for (const Json::Value& entry : entries) {
            json.value(entry);
        }
    }
    json.endArray();
}

// {"owedBy", "path", "result", "step"}: the members in name order.
void writeStep(JsonStream& json, const ApplyReport& report, const AccountedStep& step,
               bool withResult)
{
    json.beginObject();
    json.key("owedBy");
    json.value(std::string_view(step.owedEarlier ? "an earlier apply" : "this apply"));
    if (step.kind != StepKind::Bits) {
        json.key("path");
        json.value(stepPath(report, step));
    }
    if (withResult) {
        json.key("result");
        json.value(std::string_view(resultName(step.result)));
    }
    json.key("step");
    json.value(std::string_view(kindName(step.kind)));
    json.endObject();
}

void writeSteps(JsonStream& json, const char* name, const ApplyReport& report, bool leftOwed)
{
    json.key(name);
    json.beginArray();
    if (report.steps != nullptr) {
        for (const AccountedStep& step :
             leftOwed ? report.steps->leftOwed : report.steps->carriedOut) {
            writeStep(json, report, step, !report.dryRun && !leftOwed);
        }
    }
    json.endArray();
}

void writeSetAside(JsonStream& json, const ApplyReport& report, bool keptStored)
{
    json.key(keptStored ? "keptStored" : "setAside");
    json.beginArray();
    for (const SetAsideEntry& aside : report.plan->setAside) {
        if (aside.keptStored != keptStored) {
            continue;
        }
        json.beginObject();
        json.key("entry");
        json.value(aside.entry);
        if (!keptStored) {
            json.key("list");
            json.value(std::string_view(listName(aside.list)));
        }
        json.key("reason");
        json.value(std::string_view(VELKIndexUtils::describe(aside.state)));
        json.endObject();
    }
    json.endArray();
}

void writeShareBits(JsonStream& json, const ApplyReport& report)
{
    json.key("shareBits");
    json.beginArray();
    for (const VELKIndexUtils::ShareBitChange& change : report.shareBits) {
        json.beginObject();
        json.key("indexFolderBit");
        json.value(change.set);
        json.key("share");
        json.value(std::string_view(change.share));
        json.endObject();
    }
    json.endArray();
}

void writeIndexerRuns(JsonStream& json, const ApplyReport& report)
{
    json.key("indexerRuns");
    json.beginArray();
    visitCommandLines(report, [&json](const std::vector<std::string>& run) {
        Json::Value command(Json::arrayValue);
        for (const std::string& argument : run) {
            command.append(argument);
        }
        json.value(command);
    });
    json.endArray();
}

}  // namespace

std::string stepLabel(const AccountedStep& step, std::string_view path)
{
    return step.kind == StepKind::Bits ? std::string("share bits")
                                       : kindName(step.kind) + (" " + std::string(path));
}

bool writeApplyReportText(const ApplyReport& report, const JsonStream::Sink& sink)
{
    ReportText text(sink);
    if (report.dryRun) {
        text += "Dry run: nothing is changed.\n";
    }
    std::vector<Reasoned> dropped;
    std::vector<Reasoned> kept;
    sortSetAside(report.plan->setAside, dropped, kept);
    appendReasoned(text, "Set aside", dropped);
    appendReasoned(text, "Kept stored as they were, not checked now", kept);
    appendEntries(text, "Added", report.action->addedFolders);
    appendEntries(text, "Deleted", report.action->deletedFolders);
    appendEntries(text, "Updated", report.action->updatedFolders);
    text += "Configuration file: " + fileLine(report) + "\n";
    text += "Share index folder bits: " + shareBitsLine(report) + "\n";
    appendSteps(text, report);
    const std::size_t runs = runCount(report);
    if (runs != 0) {
        text += "Indexer runs, in order (" + std::to_string(runs) + "):\n";
        visitCommandLines(report, [&text](const std::vector<std::string>& run) {
            text += "  " + commandText(run) + "\n";
        });
    }
    return text.finish();
}

// The members in name order, as the tree of the same report would keep them.
void writeApplyReportJson(const ApplyReport& report, JsonStream& json)
{
    json.beginObject();
    writeEntries(json, "added", report.action->addedFolders);
    json.key("configurationFile");
    json.value(std::string_view(!report.stored        ? "not stored"
                                : removesFile(report) ? "removed"
                                                      : "written"));
    writeEntries(json, "deleted", report.action->deletedFolders);
    json.key("dryRun");
    json.value(report.dryRun);
    json.key("formatVersion");
    json.value(Json::Value(kApplyReportFormat));
    if (!report.dryRun) {
        // The running apply the steps were handed to, or null.
        json.key("handedTo");
        Json::Value worker;
        if (report.handedOver) {
            worker = Json::Value(Json::objectValue);
            worker["pid"] =
                report.workerPid != 0 ? Json::Value(Json::Int64(report.workerPid)) : Json::Value();
        }
        json.value(worker);
    }
    writeIndexerRuns(json, report);
    writeSetAside(json, report, true);
    writeSetAside(json, report, false);
    writeShareBits(json, report);
    writeSteps(json, "steps", report, false);
    if (report.dryRun) {
        json.key("storeError");
        json.value(report.storeError == 0 ? Json::Value()
                                          : Json::Value(std::strerror(report.storeError)));
    } else {
        writeSteps(json, "stillOwed", report, true);
    }
    writeEntries(json, "updated", report.action->updatedFolders);
    if (!report.dryRun) {
        json.key("workOwed");
        json.value(report.workOwed);
    }
    json.endObject();
}

}  // namespace indexfolder
