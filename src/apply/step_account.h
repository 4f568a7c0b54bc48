// SPDX-License-Identifier: MIT
// The account of the owed steps an apply carried out (or a dry run foresees)
// and of those it leaves owed, for a caller that reports them. Internal: not
// exported.
#ifndef VELK_STEP_ACCOUNT_H
#define VELK_STEP_ACCOUNT_H

#include <string>
#include <vector>

#include "apply/indexer_runs.h"

namespace VELKIndexUtils {

// The kinds of step, in the order an apply carries them out.
enum class StepKind { Deleted, Bits, Added, Updated };

enum class StepResult {
    Done,       // taken off the queue
    StillOwed,  // failed, or could not be told now: stays queued
    GivenUp,    // its "-A" failed too often: no longer owed (logged)
    Foreseen,   // a dry run: the step a real apply would carry out now
};

struct AccountedStep {
    StepKind kind = StepKind::Bits;
    std::string path;          // the share path of a folder's pair; empty for the bits
    bool owedEarlier = false;  // queued by an earlier apply, not by this one
    StepResult result = StepResult::Foreseen;
    std::vector<IndexerRun> runs;  // the runs started (or foreseen), in order
};

struct StepAccount {
    std::vector<AccountedStep> carriedOut;  // in the order they ran (or would run)
    std::vector<AccountedStep> leftOwed;    // in queue order, result StillOwed
};

}  // namespace VELKIndexUtils

#endif  // VELK_STEP_ACCOUNT_H
