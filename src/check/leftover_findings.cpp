// SPDX-License-Identifier: MIT
#include "check/leftover_findings.h"

#include <sys/stat.h>

#include <string>

#include "apply/apply_plan.h"
#include "apply/apply_recovery.h"
#include "check/finding.h"
#include "config/fixed_paths.h"

namespace VELKIndexUtils {

namespace {

struct SetAsidePlace {
    const char* path;
    const char* reason;
};

// Where the library moves a file that stood at the place of its records of
// owed work but could not be one. Nothing removes these: what they held is
// for a person to look at.
const SetAsidePlace kSetAsidePlaces[] = {
    {paths::kOwedQueueSetAsideFile, "it cannot be a queue of owed work"},
    {paths::kJournalSetAsideFile, "it cannot be a journal of owed work"},
};

// lstat: a link or a folder moved aside counts as well. A place that cannot
// be looked at is left out, as with the temporary files.
bool isThere(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0;
}

}  // namespace

void checkLeftovers(Json::Value& findings)
{
    if (applyWorkOwed()) {
        findings.append(makeFinding("workOwed"));
    }
    for (const std::string& path : leftoverTemporaryFiles()) {
        Json::Value leftover = makeFinding("temporaryFile");
        leftover["path"] = path;
        findings.append(leftover);
    }
    for (const SetAsidePlace& place : kSetAsidePlaces) {
        if (isThere(place.path)) {
            Json::Value setAside = makeFinding("setAsideFile");
            setAside["path"] = place.path;
            setAside["reason"] = place.reason;
            findings.append(setAside);
        }
    }
}

}  // namespace VELKIndexUtils
