// SPDX-License-Identifier: MIT
#include "commands/check_findings.h"

#include <utility>

#include "command_interface/velk_command_interface.h"
#include "output/entry_table.h"
#include "output/json_output.h"
#include "input/list_rules.h"
#include "stored_file/stored_read.h"

namespace indexfolder {

namespace {

using TextOf = std::string (*)(const Json::Value& finding);

std::string label(const Json::Value& finding)
{
    return entryLabel(finding["entry"]);
}

// A missing member reads as null, which asUInt would turn into 0, and a negative number or a
// string would make asUInt throw. Such values are shown as their JSON instead.
std::string number(const Json::Value& value)
{
    return value.isUInt() ? std::to_string(value.asUInt()) : compactJson(value);
}

// A folder that cannot be looked at now is told as that, never as gone.
std::string folderText(const Json::Value& finding)
{
    // Two reasons are matched by their exact words and get advice to look again; any other is
    // appended as it stands, as in "/docs/missing: folder missing".
    const std::string reason = finding["reason"].asString();
    if (reason == "cannot be checked") {
        return label(finding) + ": cannot be checked now; look again later";
    }
    if (reason == "volume offline") {
        return label(finding) + ": cannot be checked now (volume offline); look again later";
    }
    return label(finding) + ": " + reason;
}

// Both positions are printed as the finding gives them: "sameAs" 0 and "element" 3 read "elements
// 0 and 3".
std::string duplicateText(const Json::Value& finding)
{
    return label(finding) + ": stored twice (elements " + number(finding["sameAs"]) + " and " +
           number(finding["element"]) +
           "); apply takes no list with a path twice: keep one of the two entries";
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
    return "share " + finding["share"].asString() +
           (finding["indexFolderBit"].asBool()
                ? ": index folder bit clear, but the stored list has entries in it"
                : ": index folder bit set, but the stored list has no entry in it");
}

// The finding is not read, but the parameter has to stay so that the function fits TextOf and can
// stand in kKindTexts.
std::string shareDatabaseText(const Json::Value&)
{
    return "the share database cannot be opened: the shares and their index folder bits cannot "
           "be checked now; look again later";
}

// "run" decides whether the place is told, and "step" is read only along with it. Without "run"
// the line goes straight from the pid to the closing bracket.
std::string applyRunningText(const Json::Value& finding)
{
    // Where it is, when the apply that holds the lock recorded its runs.
    const std::string where =
        finding.isMember("run")
            ? ", indexer run " + finding["run"].asString() + " of step " + number(finding["step"])
            : "";
    return "an apply is running now (pid " + number(finding["pid"]) + where +
           "); look again once it has ended";
}

std::string workOwedText(const Json::Value& finding)
{
    return "an interrupted apply still owes work, recorded in " + finding["path"].asString() +
           " ('velk-indexfolder recover' finishes it)";
}

// The word in "record" is printed as given. Only "journal" adds the clause about the share bits;
// any other record gets the line without it.
std::string unusableRecordText(const Json::Value& finding)
{
    const bool journal = finding["record"].asString() == "journal";
    return finding["path"].asString() + " cannot be read as a " + finding["record"].asString() +
           ": recover sets it aside as " + finding["setAsideAs"].asString() +
           (journal ? " and brings the share bits in step" : "") +
           "; the folders it owed are unknown";
}

std::string temporaryFileText(const Json::Value& finding)
{
    return "leftover temporary file " + finding["path"].asString();
}

std::string setAsideFileText(const Json::Value& finding)
{
    return "set-aside file " + finding["path"].asString() + ": " + finding["reason"].asString();
}

// The line names what stays unknown, so that a place that could not be looked at is not taken for
// one where nothing was found.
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

// Used both through kKindTexts and directly by addEntriesApplyRefuses, so the object built there
// must hold "entry", "problem" and "fix" before this is called.
std::string applyRefusesText(const Json::Value& finding)
{
    return label(finding) + ": apply refuses it (" + finding["problem"].asString() +
           "): " + finding["fix"].asString();
}

// Words a "storedFile" finding that comes from the library. The command's own finding about the
// file takes its text from health.message() instead.
std::string storedFileText(const Json::Value& finding)
{
    return std::string(VELKIndexUtils::paths::kConfFile) + ": the stored list is " +
           finding["state"].asString() + ": " + finding["problem"].asString();
}

struct KindText {
    const char* kind;
    TextOf text;
};

// A new kind needs its function and a row here; without the row its findings still appear, but as
// raw JSON. The order of rows does not matter, because findingText compares the whole kind and
// each kind stands here once.
const KindText kKindTexts[] = {
    {"storedFile", storedFileText},       {"folder", folderText},
    {"duplicatePath", duplicateText},     {"nestedEntry", nestedText},
    {"staleDefault", staleDefaultText},   {"shareBit", shareBitText},
    {"shareDatabase", shareDatabaseText}, {"applyRunning", applyRunningText},
    {"workOwed", workOwedText},           {"temporaryFile", temporaryFileText},
    {"setAsideFile", setAsideFileText},   {"uncheckablePlace", uncheckablePlaceText},
    {"applyRefuses", applyRefusesText},   {"unusableRecord", unusableRecordText},
};

// A kind this command does not know, from a later library, is shown as
// its object.
std::string findingText(const Json::Value& finding)
{
    // A finding without "kind" gives null here. The isString test keeps asString from throwing on
    // an array or object, and such a finding falls through to the raw form.
    const Json::Value& kind = finding["kind"];
    for (const KindText& known : kKindTexts) {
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

// The stored entries that an apply of the stored list, as `stored --json`
// prints it, would refuse, each with how to mend it. A path stored twice is
// the library's own finding, whose line says so.
void addEntriesApplyRefuses(const Json::Value& stored, std::vector<Finding>& findings)
{
    // Reads the list by index below, so `stored` has to be an array; checkDevice calls this only
    // after testing that.
    for (const ListProblem& problem : listProblems(stored)) {
        if (problem.pathTwice) {
            continue;
        }
        Json::Value json(Json::objectValue);
        json["kind"] = "applyRefuses";
        json["element"] = Json::Int64{problem.element};
        // A copy of the entry, so the finding does not depend on the stored list, which ends with
        // checkDevice.
        json["entry"] = stored[problem.element];
        json["problem"] = problem.what;
        json["fix"] = problem.fix;
        // The order in the braces matters: a braced list is evaluated from left to right, so the
        // text is made from `json` before its content is moved into the finding.
        findings.push_back({applyRefusesText(json), std::move(json)});
    }
}

}  // namespace

// The command's own findings about the file or its entries come first, then the library's in the
// order it gave them. Repeated calls read the file anew, which is how a check after a repair sees
// the new state.
CheckResult checkDevice()
{
    CheckResult result;
    // The one read of the stored file: the library checks the list it gave.
    const StoredRead stored = readStoredFile();
    result.storedFile = stored.health;
    if (stored.list.isArray()) {
        // When the reading gives no array, the count keeps its initial 0.
        result.storedEntries = stored.list.size();
    }
    // A file that cannot be relied on gets one finding about itself, and its entries are not
    // tested against the rules of apply. A sound reading that gives no array adds nothing here.
    if (!stored.health.trustworthy()) {
        result.findings.push_back(storedFileFinding(stored.health));
    } else if (stored.list.isArray()) {
        addEntriesApplyRefuses(stored.list, result.findings);
    }
    Json::Value findings(Json::arrayValue);
    // Called whatever the state of the file, so shares, locks and leftover files are still looked
    // at when the list is damaged.
    VELKIndexUtils::checkDeviceAgainstList(stored.list, findings);
    // Taken by non-const reference so that each object can be moved out; the array is thrown away
    // afterwards. As above, the text is made before the move.
    for (Json::Value& finding : findings) {
        result.findings.push_back({findingText(finding), std::move(finding)});
    }
    return result;
}

}  // namespace indexfolder
