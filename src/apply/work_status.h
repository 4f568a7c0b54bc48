// SPDX-License-Identifier: MIT
// What the worker does now and what is owed, as a look that takes no lock:
// it never delays a store or the worker. Internal: not exported but to the
// command's status.
//
// Whether a worker runs is told by the worker role itself (the kernel's
// table of held locks), never by a pid alone; the queue file adds who it is,
// since when, the run under way and what is queued. What cannot be looked
// at is said to be so, never taken for "nothing": a queue that cannot be
// read, or does not read as one, owes what cannot be told.
#ifndef VELK_WORK_STATUS_H
#define VELK_WORK_STATUS_H

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "apply/owed_queue.h"

namespace VELKIndexUtils {

// One step still queued, in the queue's order.
struct QueuedStep {
    StepId id = 0;
    const char* section = "";  // "deleted", "bits", "added" or "updated"
    std::string path;          // empty for the bit step
    pid_t queuedBy = 0;        // the apply that queued it (0: not told)
    int failedTries = 0;
    time_t lastTry = 0;  // 0: not tried yet
};

// A run recorded as started and not ended.
struct RunUnderWay {
    StepId id = 0;
    const char* section = "";
    std::string path;    // empty for the bit walk
    std::string option;  // "-D", "-A", or "bits" for the bit walk
    pid_t pid = 0;       // the worker that started it
    time_t since = 0;
};

// A file that records owed work, as looked at.
enum class RecordState {
    None,        // not there: it owes nothing
    Read,        // read
    NotARecord,  // there, but not such a record: the next worker sets it aside
    Unreadable,  // there, but cannot be read now
};

struct WorkStatus {
    // The worker role: Held, Free, or (CannotTell) not looked at.
    enum class Role { Free, Held, CannotTell } role = Role::CannotTell;
    pid_t workerPid = 0;                // Held: its holder (0: not named in this pid namespace)
    std::optional<time_t> workerSince;  // Held: when it took over, when the queue says
    std::string roleProblemPath;        // CannotTell: what could not be looked at
    int roleError = 0;

    RecordState queue = RecordState::None;
    std::string queueProblem;  // NotARecord, Unreadable: why
    std::vector<QueuedStep> steps;
    size_t unreadableSteps = 0;  // step lines that do not read (the next worker drops them)
    // The run of the worker that holds the role, when it recorded one.
    std::optional<RunUnderWay> run;
    // A run started by a worker that is gone and not recorded as ended: the
    // process may still be going; the next worker waits for it.
    std::optional<RunUnderWay> strayRun;

    // A journal of an earlier release, whose work the next apply takes over.
    RecordState journal = RecordState::None;
    std::string journalProblem;

    // Nothing is owed and no worker runs.
    bool idle() const;
    // What is owed cannot be told (a record that cannot be read or is not
    // one), or whether a worker runs cannot.
    bool cannotTell() const;
};

WorkStatus readWorkStatus();

}  // namespace VELKIndexUtils

#endif  // VELK_WORK_STATUS_H
