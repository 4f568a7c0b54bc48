// Printing an apply plan: readable text, or JSON for scripts.
#ifndef VELK_INDEXFOLDER_PLAN_OUTPUT_H
#define VELK_INDEXFOLDER_PLAN_OUTPUT_H

#include <ostream>
#include <string>

#include <json/json.h>

#include "apply_plan.h"

namespace indexfolder {

void printPlanText(std::ostream& out, const ApplyPlan& plan);

// {"dryRun", "dropped", "added", "deleted", "updated", "configurationFile"
// ("written", "removed" or "not stored"), "shareBitsUpdated", and for a dry
// run "indexerRuns": one array of program and arguments per run}.
Json::Value planJson(const ApplyPlan& plan);

// One argument as a shell would need it to be typed.
std::string shellQuoted(const std::string& argument);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_PLAN_OUTPUT_H
