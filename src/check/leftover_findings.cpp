// SPDX-License-Identifier: MIT
#include "check/leftover_findings.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "apply/apply_recovery.h"
#include "apply/legacy_journal.h"
#include "apply/owed_file.h"
#include "apply/owed_queue.h"
#include "posix/place_look.h"
#include "check/finding.h"
#include "config/fixed_paths.h"
#include "posix/held_locks.h"

namespace VELKIndexUtils {

namespace {

struct SetAsideKind {
    const char* path;
    const char* reason;
};

// The fixed names beside which the library moves a file that stood at the
// place of its records of owed work but could not be one. What they held is
// for a person to look at: only the newest few of each kind are removed.
const SetAsideKind kSetAsideKinds[] = {
    {paths::kOwedQueueSetAsideFile,
     "it cannot be a queue of owed work: the folders it owed are unknown"},
    {paths::kJournalSetAsideFile,
     "it cannot be a journal of owed work: the folders it owed are unknown"},
};

// A place that cannot be looked at: what is there cannot be told.
Json::Value uncheckablePlace(const std::string& path, int error)
{
    Json::Value finding = makeFinding("uncheckablePlace");
    finding["path"] = path;
    finding["problem"] = std::strerror(error);
    return finding;
}

// A file that records owed work, as recover will find it.
struct OwedRecord {
    const char* path;
    const char* kind;       // "queue" or "journal"
    const char* asidePath;  // the fixed name that recover sets it aside beside
    OwedFileText look;
};

OwedRecord lookAtQueue()
{
    OwedRecord record{paths::kOwedQueueFile, "queue", paths::kOwedQueueSetAsideFile,
                      lookAtOwedFile(paths::kOwedQueueFile)};
    OwedQueue queue;
    if (record.look.state == OwedFileState::Read && !parseOwedQueue(record.look.text, queue)) {
        record.look.state = OwedFileState::SetAside;
    }
    std::string().swap(record.look.text);
    return record;
}

OwedRecord lookAtJournal()
{
    OwedRecord record{paths::kJournalFile, "journal", paths::kJournalSetAsideFile,
                      lookAtLegacyJournal()};
    std::string().swap(record.look.text);
    return record;
}

// What recover will do with a record of owed work: finish it; set it aside
// when it cannot be one (under the name it will get: the fixed name, the
// time in UTC and a number); and while it cannot be read now, what it owes
// cannot be told.
void addOwedRecordFinding(const OwedRecord& record,
                          std::vector<posix::PlaceNotLookedAt>& notLookedAt, Json::Value& findings)
{
    switch (record.look.state) {
        case OwedFileState::None: return;
        case OwedFileState::Read: {
            Json::Value owed = makeFinding("workOwed");
            owed["path"] = record.path;
            findings.append(owed);
            return;
        }
        case OwedFileState::SetAside: {
            Json::Value unusable = makeFinding("unusableRecord");
            unusable["path"] = record.path;
            unusable["record"] = record.kind;
            unusable["setAsideAs"] = std::string(record.asidePath) + ".YYYYMMDDTHHMMSSZ.N";
            findings.append(unusable);
            return;
        }
        case OwedFileState::Unreadable: notLookedAt.push_back({record.path, record.look.error});
    }
}

// An apply runs exactly while a process holds the apply lock, as the
// kernel's table of locks tells: never a pid alone (a run record's process
// may have ended, and its pid been given to another), and never by taking
// the lock (the check only looks). The run record adds where the apply is,
// when the holder wrote it.
Json::Value applyRunning(pid_t holder)
{
    Json::Value finding = makeFinding("applyRunning");
    finding["pid"] = Json::Int64{holder};
    const std::optional<RunningApply> running = runningApply();
    if (running && running->pid == holder) {
        // Signed, as a parsed number is: a caller comparing with one sees equals.
        finding["step"] = static_cast<Json::Int64>(running->step);
        finding["run"] = running->option;
        finding["since"] = Json::Int64{running->since};
    }
    return finding;
}

}  // namespace

void checkLeftovers(Json::Value& findings)
{
    std::vector<posix::PlaceNotLookedAt> notLookedAt;
    // The queue of a running apply is its work in progress, not work an
    // interrupted one left; while that cannot be told, neither is said.
    const posix::FlockHolding applyLock = posix::flockHolding(paths::kApplyLockFile);
    if (applyLock.state == posix::FlockState::Held) {
        findings.append(applyRunning(applyLock.holder));
    } else if (applyLock.state == posix::FlockState::CannotTell) {
        notLookedAt.push_back(
            {applyLock.tableUnreadable ? posix::kLockTablePath : paths::kApplyLockFile,
             applyLock.error});
    } else {
        // recover reads the journal only once the queue reads.
        const OwedRecord queue = lookAtQueue();
        addOwedRecordFinding(queue, notLookedAt, findings);
        if (queue.look.state != OwedFileState::Unreadable) {
            const OwedRecord journal = lookAtJournal();
            // One record that owes work is told; recover finishes both.
            if (!(queue.look.state == OwedFileState::Read &&
                  journal.look.state == OwedFileState::Read)) {
                addOwedRecordFinding(journal, notLookedAt, findings);
            }
        }
    }
    const LeftoverLook leftovers = leftoverTemporaryFiles();
    for (const std::string& path : leftovers.files) {
        Json::Value leftover = makeFinding("temporaryFile");
        leftover["path"] = path;
        findings.append(leftover);
    }
    notLookedAt.insert(notLookedAt.end(), leftovers.notLookedAt.begin(),
                       leftovers.notLookedAt.end());
    for (const SetAsideKind& kind : kSetAsideKinds) {
        // Every name the folder holds: a link or a folder moved aside counts
        // as well.
        const SetAsideFiles files = setAsideFilesOf(kind.path);
        if (files.error != 0) {
            // Both kinds live in one folder: it is named once.
            if (notLookedAt.empty() || notLookedAt.back().path != files.folder) {
                notLookedAt.push_back({files.folder, files.error});
            }
            continue;
        }
        for (const std::string& path : files.paths) {
            Json::Value setAside = makeFinding("setAsideFile");
            setAside["path"] = path;
            setAside["reason"] = kind.reason;
            findings.append(setAside);
        }
    }
    for (const posix::PlaceNotLookedAt& place : notLookedAt) {
        findings.append(uncheckablePlace(place.path, place.error));
    }
}

}  // namespace VELKIndexUtils
