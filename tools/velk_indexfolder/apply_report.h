// SPDX-License-Identifier: MIT
// The report of an apply or a dry run, printed from the plan that the
// library computed and carried out: for a person, or as JSON.
#ifndef VELK_INDEXFOLDER_APPLY_REPORT_H
#define VELK_INDEXFOLDER_APPLY_REPORT_H

#include <string>
#include <vector>

#include <json/json.h>
#include <velk/indexutils.h>

#include "apply/apply_plan.h"

namespace indexfolder {

// The version of the JSON report's layout; raised when a field changes its
// meaning or goes away.
inline constexpr int kApplyReportFormat = 1;

struct ApplyReport {
    bool dryRun = false;
    const VELKIndexUtils::ApplyPlan* plan = nullptr;
    const VELKIndexUtils::IndexFolderAction* action = nullptr;  // the classified lists
    std::vector<std::vector<std::string>> indexerRuns;          // whole command lines, in order
    std::vector<VELKIndexUtils::ShareBitChange> shareBits;      // stored, or to be stored
    bool stored = true;     // the list was (or would be) stored, or the file removed
    bool workOwed = false;  // a real apply stopped after its store
    int storeError = 0;     // a dry run: the errno that the store would meet
};

// Sections without entries are left out.
std::string applyReportText(const ApplyReport& report);
Json::Value applyReportJson(const ApplyReport& report);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_APPLY_REPORT_H
