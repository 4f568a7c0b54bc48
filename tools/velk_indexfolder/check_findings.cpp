// SPDX-License-Identifier: MIT
#include "check_findings.h"

#include <utility>

#include "check/device_findings.h"
#include "config/fixed_paths.h"
#include "posix/held_locks.h"
#include "entry_table.h"
#include "json_output.h"
#include "stored_read.h"

namespace indexfolder {

namespace {

using TextOf = std::string (*)(const Json::Value& finding);

// Collects the findings of the check command, each as a line of text paired with its JSON object.
// checkDevice reads the stored file once, adds a finding of its own when that file is not
// trustworthy, and then has the library check the device against the list just read. For each
// library finding, findingText looks up the "kind" in a table and calls the function that words
// it. Those functions read the finding's members by name, so they depend on the layout the library
// gives each kind.
std::string label(const Json::Value& finding)
{
    return entryLabel(finding["entry"]);
}

std::string number(const Json::Value& value)
{
    // Anything that is not an unsigned number, including the null that a missing member reads as,
    // is shown as JSON instead of being converted, so an odd finding still gets its line.
    return value.isUInt() ? std::to_string(value.asUInt()) : compactJson(value);
}

std::string folderText(const Json::Value& finding)
{
    return label(finding) + ": " + finding["reason"].asString();
}

std::string duplicateText(const Json::Value& finding)
{
    return label(finding) + ": stored twice (elements " + number(finding["sameAs"]) + " and " +
           number(finding["element"]) + ")";
}

std::string nestedText(const Json::Value& finding)
{
    return label(finding) + ": inside the folder of the entry " + finding["inside"].asString();
}

std::string staleDefaultText(const Json::Value& finding)
{
    return label(finding) +
           ": a stored default entry that matches no default entry now (the effective list "
           "leaves it out)";
}

std::string shareBitText(const Json::Value& finding)
{
    // The member holds the value that the stored list calls for, not the present one, so true is
    // worded as a bit that is clear now.
    return "share " + finding["share"].asString() +
           (finding["indexFolderBit"].asBool()
                ? ": index folder bit clear, but the stored list has entries in it"
                : ": index folder bit set, but the stored list has no entry in it");
}

std::string shareDatabaseText(const Json::Value&)
{
    return "the share database cannot be opened";
}

std::string applyRunningText(const Json::Value& finding)
{
    // Where it is, when the apply that holds the lock recorded its runs.
    const std::string where =
        finding.isMember("run")
            ? ", indexer run " + finding["run"].asString() + " of step " + number(finding["step"])
            : "";
    // With pid 812, run "4" and step 2 this reads "(pid 812, indexer run 4 of step 2)"; without a
    // recorded run only the pid stands in the brackets.
    return "an apply is running now (pid " + number(finding["pid"]) + where +
           "); look again once it has ended";
}

std::string workOwedText(const Json::Value& finding)
{
    return "an interrupted apply still owes work, recorded in " + finding["path"].asString() +
           " ('velk-indexfolder recover' finishes it)";
}

std::string temporaryFileText(const Json::Value& finding)
{
    return "leftover temporary file " + finding["path"].asString();
}

std::string setAsideFileText(const Json::Value& finding)
{
    return "set-aside file " + finding["path"].asString() + ": " + finding["reason"].asString();
}

std::string uncheckablePlaceText(const Json::Value& finding)
{
    const std::string path = finding["path"].asString();
    // The kernel's table of locks and the apply lock file tell whether an
    // apply runs.
    const bool tellsOfApply = path == VELKIndexUtils::posix::kLockTablePath ||
                              path == VELKIndexUtils::paths::kApplyLockFile;
    return path + " cannot be looked at now (" + finding["problem"].asString() +
           "): " + (tellsOfApply ? "whether an apply is running" : "what is there") +
           " cannot be told; look again later";
}

// Words a stored-file finding that arrives through the table. The one checkDevice makes itself
// takes its text from the health message instead.
std::string storedFileText(const Json::Value& finding)
{
    return std::string(VELKIndexUtils::paths::kConfFile) + ": the stored list is " +
           finding["state"].asString() + ": " + finding["problem"].asString();
}

struct KindText {
    const char* kind;
    TextOf text;
};

// A new kind needs a row here to get its own wording. The names are all different, so the order of
// the rows does not matter.
const KindText kKindTexts[] = {
    {"storedFile", storedFileText},       {"folder", folderText},
    {"duplicatePath", duplicateText},     {"nestedEntry", nestedText},
    {"staleDefault", staleDefaultText},   {"shareBit", shareBitText},
    {"shareDatabase", shareDatabaseText}, {"applyRunning", applyRunningText},
    {"workOwed", workOwedText},           {"temporaryFile", temporaryFileText},
    {"setAsideFile", setAsideFileText},   {"uncheckablePlace", uncheckablePlaceText},
};

// A kind this command does not know, from a later library, is shown as
// its object.
std::string findingText(const Json::Value& finding)
{
    const Json::Value& kind = finding["kind"];
    for (const KindText& known : kKindTexts) {
        // The type is tested first because JsonCpp's asString throws for an array or an object. A
        // finding whose kind is missing or not a string falls through to the general line below.
        if (kind.isString() && kind.asString() == known.kind) {
            return known.text(finding);
        }
    }
    return "finding " + compactJson(finding);
}

// The stored file's own finding, from the command's reading of it, which
// also says where a damaged file breaks off.
Finding storedFileFinding(const StoredFileHealth& health)
{
    Finding told{health.message(), Json::Value(Json::objectValue)};
    told.json["kind"] = "storedFile";
    told.json["state"] = stateName(health.state);
    told.json["problem"] = health.problem;
    return told;
}

}  // namespace

CheckResult checkDevice()
{
    CheckResult result;
    // The one read of the stored file: the library checks the list it gave.
    const StoredRead stored = readStoredFile();
    result.storedFile = stored.health;
    // Only an array is counted, since size() on an object would give its number of members.
    // Otherwise the count keeps its initial value.
    if (stored.list.isArray()) {
        result.storedEntries = stored.list.size();
    }
    if (!stored.health.trustworthy()) {
        // Added before the library is asked, so trouble with the file itself stands ahead of the
        // findings that rest on its list.
        result.findings.push_back(storedFileFinding(stored.health));
    }
    Json::Value findings(Json::arrayValue);
    // The list is passed on even when the file is not trustworthy, so one look can report both the
    // file and the device.
    VELKIndexUtils::checkDeviceAgainstList(stored.list, findings);
    for (Json::Value& finding : findings) {
        // The text must be made before the finding is moved from. The braces guarantee that, as
        // their parts are evaluated from left to right; an ordinary function call would not.
        result.findings.push_back({findingText(finding), std::move(finding)});
    }
    return result;
}

}  // namespace indexfolder
