// SPDX-License-Identifier: MIT
#include "library_repair.h"

#include <algorithm>

#include <velk/indexutils.h>

namespace indexfolder {

namespace {

// A finding without a "kind" reads as null here and so matches no kind.
bool isKind(const Json::Value& finding, const char* kind)
{
    return finding["kind"] == kind;
}

// Compares whole values, so a finding that changed in any member no longer counts as held.
bool holds(const Json::Value& findings, const Json::Value& finding)
{
    return std::find(findings.begin(), findings.end(), finding) != findings.end();
}

}  // namespace

std::vector<std::string> RepairOutcome::done() const
{
    std::vector<std::string> lines;
    // However many findings of owed work there were, they give one line, worded by the result of
    // the recovery.
    if (std::any_of(before.begin(), before.end(),
                    [](const Json::Value& finding) { return isKind(finding, "workOwed"); })) {
        lines.push_back(finished ? "finished the work an interrupted apply owed"
                                 : "tried to finish the work an interrupted apply owes");
    }
    for (const Json::Value& finding : before) {
        // Only a finding that is gone afterwards is reported as done; one that remains gives no
        // line.
        if (isKind(finding, "shareBit") && !holds(after, finding)) {
            lines.push_back(std::string(finding["indexFolderBit"].asBool() ? "set" : "cleared") +
                            " the index folder bit of " + finding["share"].asString());
        }
    }
    for (const Json::Value& finding : before) {
        if (isKind(finding, "temporaryFile") && !holds(after, finding)) {
            lines.push_back("removed the leftover temporary file " + finding["path"].asString());
        }
    }
    return lines;
}

RepairOutcome repairThroughLibrary()
{
    RepairOutcome outcome;
    // The first check must come before the recovery and the second after it, since done() works
    // from the difference between the two.
    outcome.before = VELKIndexUtils::IndexFolderCheck();
    outcome.finished = VELKIndexUtils::RecoverIndexFolderApply() == 0;
    outcome.after = VELKIndexUtils::IndexFolderCheck();
    return outcome;
}

}  // namespace indexfolder
