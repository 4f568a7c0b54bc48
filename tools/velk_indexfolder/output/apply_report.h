// SPDX-License-Identifier: MIT
// The report of an apply or a dry run, printed from the plan that the
// library computed and carried out and from its account of the owed steps:
// for a person, or as JSON.
#ifndef VELK_INDEXFOLDER_APPLY_REPORT_H
#define VELK_INDEXFOLDER_APPLY_REPORT_H

#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>
#include <velk/indexutils.h>

#include "command_interface/velk_command_interface.h"
#include "output/json_stream.h"

namespace indexfolder {

// The version of the JSON report's layout; raised when a field changes its
// meaning or goes away.
inline constexpr int kApplyReportFormat = 1;

struct ApplyReport {
    bool dryRun = false;
    const VELKIndexUtils::ApplyPlan* plan = nullptr;
    const VELKIndexUtils::IndexFolderAction* action = nullptr;  // the classified lists
    // The owed steps carried out (or foreseen) in order, with their runs,
    // and those left owed (for a list not stored: what earlier applies owe);
    // their paths are read from `action`'s lists.
    const VELKIndexUtils::StepAccount* steps = nullptr;
    std::vector<VELKIndexUtils::ShareBitChange> shareBits;  // stored, or to be stored
    bool stored = true;     // the list was (or would be) stored, or the file removed
    bool workOwed = false;  // a real apply stopped after its store
    // A real apply found another apply working: its steps were handed to
    // that one (its pid, 0 when unknown).
    bool handedOver = false;
    long workerPid = 0;
    int storeError = 0;  // a dry run: the errno that the store would meet
};

// The text report, handed to `sink` in pieces as it is produced (once the
// sink fails, nothing more); sections without entries are left out. False
// when the sink failed.
bool writeApplyReportText(const ApplyReport& report, const JsonStream::Sink& sink);
// The JSON report, written to `json` as it is produced.
void writeApplyReportJson(const ApplyReport& report, JsonStream& json);

// A step whose share path is `path` as a person reads it: "deleted
// /docs/old", "share bits".
std::string stepLabel(const VELKIndexUtils::AccountedStep& step, std::string_view path);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_APPLY_REPORT_H
