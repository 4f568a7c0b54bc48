// SPDX-License-Identifier: MIT
// check [--repair]: one look at the device's index folder state.
#include "commands/check_findings.h"
#include "commands.h"
#include "command_interface/velk_command_interface.h"
#include "exit_status.h"
#include "output/json_output.h"
#include "commands/library_repair.h"
#include "output/messages.h"
#include "output/standard_streams.h"

namespace indexfolder {

namespace {

// The version of the JSON report's layout.
constexpr int kCheckReportFormat = 1;

// Missing and healthy files get their line inside the switch, while the damaged and unreadable
// states leave it for the shared return, which adds only the state's name. One stored entry reads
// "1 entry"; zero reads "0 entries".
std::string storedFileLine(const CheckResult& result)
{
    const std::string file = VELKIndexUtils::paths::kConfFile;
    switch (result.storedFile.state) {
        case StoredFileHealth::State::Missing: return file + ", missing: the empty list";
        case StoredFileHealth::State::Healthy:
            return file + ", " + std::to_string(result.storedEntries) +
                   (result.storedEntries == 1 ? " entry" : " entries");
        case StoredFileHealth::State::Damaged:
        case StoredFileHealth::State::Unreadable: break;
    }
    return file + ", " + stateName(result.storedFile.state);
}

// What --repair did and what stopped it.
struct RepairReport {
    // Tells a check without --repair from a repair that had nothing to do: checkJson adds
    // "repaired" and "repairProblems" only when this is set, and then even if both are empty.
    bool asked = false;
    std::vector<std::string> done;
    // One of these is enough for runCheck to return kExitNegative, even when the check afterwards
    // finds nothing.
    std::vector<std::string> problems;
};

// Warnings and problems are reported at once, before the check runs. Problems are also kept for
// the exit status and the JSON report; warnings are not, so they change neither.
RepairReport repair()
{
    RepairReport report;
    report.asked = true;
    const RepairOutcome outcome = repairThroughLibrary();
    report.done = outcome.done();
    for (const std::string& line : outcome.warnings()) {
        reportWarning(line);
    }
    report.problems = outcome.problems();
    for (const std::string& line : report.problems) {
        reportError(line);
    }
    return report;
}

std::string checkText(const CheckResult& result, const RepairReport& repair)
{
    const std::vector<std::string>& repaired = repair.done;
    std::string text;
    // Shown whether or not the repair also met problems, since work done before it stopped still
    // counts.
    if (!repaired.empty()) {
        text += "Repaired (" + std::to_string(repaired.size()) + "):\n";
        for (const std::string& line : repaired) {
            text += "  " + line + "\n";
        }
    }
    text += "Stored list: " + storedFileLine(result) + "\n";
    if (result.findings.empty()) {
        // After a repair that stopped, what it left is on standard error.
        return text + (repair.problems.empty()
                           ? "All is well.\n"
                           : "No findings, but the repair could not be finished (see above).\n");
    }
    text += "Findings (" + std::to_string(result.findings.size()) + "):\n";
    for (const Finding& finding : result.findings) {
        text += "  " + finding.text + "\n";
    }
    return text;
}

Json::Value checkJson(const CheckResult& result, const RepairReport& repair)
{
    Json::Value json(Json::objectValue);
    json["formatVersion"] = kCheckReportFormat;
    Json::Value& storedFile = json["storedFile"];
    storedFile["path"] = VELKIndexUtils::paths::kConfFile;
    storedFile["state"] = stateName(result.storedFile.state);
    // Null stands for no problem, so the member is there in every report and a script need not
    // test for it.
    storedFile["problem"] =
        result.storedFile.problem.empty() ? Json::Value() : Json::Value(result.storedFile.problem);
    storedFile["entries"] = result.storedEntries;
    // Set to an array before the loop, so that a report without findings holds an empty array
    // here.
    json["findings"] = Json::Value(Json::arrayValue);
    for (const Finding& finding : result.findings) {
        json["findings"].append(finding.json);
    }
    if (repair.asked) {
        json["repaired"] = Json::Value(Json::arrayValue);
        for (const std::string& line : repair.done) {
            json["repaired"].append(line);
        }
        json["repairProblems"] = Json::Value(Json::arrayValue);
        for (const std::string& line : repair.problems) {
            json["repairProblems"].append(line);
        }
    }
    return json;
}

}  // namespace

// The repair has to come before checkDevice: the findings and the exit status then describe what
// the repair left, not what it mended.
int runCheck(const Invocation& invocation)
{
    const RepairReport repaired = invocation.has(Option::Repair) ? repair() : RepairReport();
    const CheckResult result = checkDevice();
    const int status =
        result.findings.empty() && repaired.problems.empty() ? kExitSuccess : kExitNegative;
    // Quiet wins over Json and drops the report only; lines that the repair reported have already
    // gone out by now.
    if (invocation.has(Option::Quiet)) {
        return status;
    }
    if (invocation.has(Option::Json)) {
        return printAndExit(jsonDocument(checkJson(result, repaired)), status);
    }
    return printAndExit(checkText(result, repaired), status);
}

}  // namespace indexfolder
