// SPDX-License-Identifier: MIT
#include "check/leftover_findings.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "apply/apply_recovery.h"
#include "apply/legacy_journal.h"
#include "apply/owed_queue.h"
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
    {paths::kOwedQueueSetAsideFile,
     "it cannot be a queue of owed work: the folders it owed are unknown"},
    {paths::kJournalSetAsideFile,
     "it cannot be a journal of owed work: the folders it owed are unknown"},
};

// lstat: a link or a folder moved aside counts as well. A place that cannot
// be looked at is left out, as with the temporary files.
bool isThere(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0;
}

// The file that records owed work: the queue, else a journal of an
// earlier release; one that cannot be looked at counts as there.
const char* owedWorkRecord()
{
    if (owedQueuePresent()) {
        return paths::kOwedQueueFile;
    }
    return legacyJournalPresent() ? paths::kJournalFile : nullptr;
}

}  // namespace

void checkLeftovers(Json::Value& findings)
{
    // The queue of a running apply is its work in progress, not work an
    // interrupted one left.
    if (const std::optional<RunningApply> running = runningApply()) {
        Json::Value finding = makeFinding("applyRunning");
        finding["pid"] = Json::Int64{running->pid};
        // Signed, as a parsed number is: a caller comparing with one sees equals.
        finding["step"] = static_cast<Json::Int64>(running->step);
        finding["run"] = running->option;
        finding["since"] = Json::Int64{running->since};
        findings.append(finding);
    } else if (const char* record = owedWorkRecord()) {
        Json::Value owed = makeFinding("workOwed");
        owed["path"] = record;
        findings.append(owed);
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
