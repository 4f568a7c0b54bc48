// SPDX-License-Identifier: MIT
// The one worker that carries out the queued steps. Internal: not exported.
//
// The worker role is the apply lock, taken without waiting: an apply whose
// store is done takes it and becomes the worker, or finds it held and hands
// its steps over, since a live worker holds it (its descriptor is
// close-on-exec, so the kernel lets the role go exactly when its worker
// dies, and no indexer run inherits it). The lock order is fixed: no one
// waits for the role, and only a worker takes the configuration lock while
// it holds the role. The worker reads newly queued steps, and gives the role
// up, only under the configuration lock, so a step that an apply queued is
// either seen by the worker or finds the role free.
#ifndef VELK_OWED_WORKER_H
#define VELK_OWED_WORKER_H

#include <sys/types.h>

#include <vector>

#include "apply/owed_queue.h"
#include "apply/owed_steps.h"
#include "apply/share_bits.h"
#include "apply/step_account.h"
#include "config/file_lock.h"

namespace VELKIndexUtils {

// What the worker is to do beside carrying out every queued step once.
struct WorkerTerms {
    // The caller's own steps; once they are done, the caller is kept at
    // most the bounded wait more (kLockWaitSeconds) for the steps others
    // handed over, and then the role is given up with those left queued.
    // Without `limitCallerWait` (a recovery) every step is tried.
    OwnSteps ownSteps;
    bool limitCallerWait = false;
    std::vector<ShareBitChange>* bitsChanged = nullptr;  // the bits stored, when wanted
    StepAccountant* accountant = nullptr;                // each step carried out, when wanted
};

// How the worker's time ended.
struct WorkerEnd {
    // The file could not be brought in line with what is owed (logged): the
    // old one, which owes at least as much, stays.
    bool queueNotSettled = false;
};

// Carries out every step of `queue` once, in the queue's order, taking in
// what other applies queue meanwhile, and gives the role up under the
// configuration lock once every step still queued has been tried (or the
// caller's wait is over). `queue` is what the caller read under the
// configuration lock, which it no longer holds; `role` is held. On return
// `queue` holds what is still owed and the role is released.
WorkerEnd workAsWorker(OwedQueue& queue, FollowedList& list, FileLock& role,
                       const WorkerTerms& terms);

// The steps that `after` took since its next id was `nextIdBefore`: an
// apply's own.
OwnSteps stepsAddedSince(StepId nextIdBefore, const OwedQueue& after);

}  // namespace VELKIndexUtils

#endif  // VELK_OWED_WORKER_H
