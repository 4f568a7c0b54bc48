// SPDX-License-Identifier: MIT
// check [--repair]: one look at the device's index folder state.
#include "check_findings.h"
#include "commands.h"
#include "config/fixed_paths.h"
#include "exit_status.h"
#include "json_output.h"
#include "library_repair.h"
#include "messages.h"
#include "standard_streams.h"

namespace indexfolder {

namespace {

// The version of the JSON report's layout.
constexpr int kCheckReportFormat = 1;

// Checks the device's index folder state once and reports it as text, as JSON or by exit status
// alone. When a repair is asked for, the library does it first and checkDevice looks afterwards,
// so the findings describe what is left. The exit status is settled before the output form is
// chosen, which keeps it the same for all forms. The formatting functions work only from the
// result and the repair lines they are given.
std::string storedFileLine(const CheckResult& result)
{
    const std::string file = VELKIndexUtils::paths::kConfFile;
    switch (result.storedFile.state) {
        case StoredFileHealth::State::Missing: return file + ", missing: the empty list";
        case StoredFileHealth::State::Healthy:
            return file + ", " + std::to_string(result.storedEntries) +
                   (result.storedEntries == 1 ? " entry" : " entries");
        // Both states leave the switch for the shared line below, which gives the state's name in
        // place of an entry count.
        case StoredFileHealth::State::Damaged:
        case StoredFileHealth::State::Unreadable: break;
    }
    return file + ", " + stateName(result.storedFile.state);
}

std::string checkText(const CheckResult& result, const std::vector<std::string>& repaired)
{
    std::string text;
    if (!repaired.empty()) {
        text += "Repaired (" + std::to_string(repaired.size()) + "):\n";
        for (const std::string& line : repaired) {
            text += "  " + line + "\n";
        }
    }
    text += "Stored list: " + storedFileLine(result) + "\n";
    if (result.findings.empty()) {
        return text + "All is well.\n";
    }
    text += "Findings (" + std::to_string(result.findings.size()) + "):\n";
    for (const Finding& finding : result.findings) {
        text += "  " + finding.text + "\n";
    }
    return text;
}

Json::Value checkJson(const CheckResult& result, const std::vector<std::string>& repaired,
                      bool repairAsked)
{
    Json::Value json(Json::objectValue);
    json["formatVersion"] = kCheckReportFormat;
    Json::Value& storedFile = json["storedFile"];
    storedFile["path"] = VELKIndexUtils::paths::kConfFile;
    storedFile["state"] = stateName(result.storedFile.state);
    // The key is present in every report, with null standing for no problem, so a reader need not
    // tell an empty string from a missing key.
    storedFile["problem"] =
        result.storedFile.problem.empty() ? Json::Value() : Json::Value(result.storedFile.problem);
    storedFile["entries"] = result.storedEntries;
    json["findings"] = Json::Value(Json::arrayValue);
    for (const Finding& finding : result.findings) {
        json["findings"].append(finding.json);
    }
    // Without a repair request the key is absent, while an empty array means that a repair was
    // asked for and did nothing.
    if (repairAsked) {
        json["repaired"] = Json::Value(Json::arrayValue);
        for (const std::string& line : repaired) {
            json["repaired"].append(line);
        }
    }
    return json;
}

}  // namespace

int runCheck(const Invocation& invocation)
{
    std::vector<std::string> repaired;
    bool repairFailed = false;
    if (invocation.has(Option::Repair)) {
        const RepairOutcome outcome = repairThroughLibrary();
        // Taken whether or not the repair finished, so the report can still list what was done
        // before it stopped.
        repaired = outcome.done();
        repairFailed = !outcome.finished;
        if (repairFailed) {
            reportError(
                "the work an interrupted apply owes could not be finished (the messages above "
                "say why)");
        }
    }
    const CheckResult result = checkDevice();
    // An empty list of findings is not enough for success: a repair that could not finish makes
    // the status negative too.
    const int status = result.findings.empty() && !repairFailed ? kExitSuccess : kExitNegative;
    // Tested before the JSON option, so with both given no report is printed. An error from a
    // failed repair has already been reported by then.
    if (invocation.has(Option::Quiet)) {
        return status;
    }
    if (invocation.has(Option::Json)) {
        return printAndExit(
            jsonDocument(checkJson(result, repaired, invocation.has(Option::Repair))), status);
    }
    return printAndExit(checkText(result, repaired), status);
}

}  // namespace indexfolder
