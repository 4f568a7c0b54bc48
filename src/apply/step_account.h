// SPDX-License-Identifier: MIT
// The account of the owed steps an apply carried out (or a dry run foresees)
// and of those it leaves owed, for a caller that reports them. Internal: not
// exported.
//
// A step is told by the queue's id and, for this apply's own folder steps,
// by the place of its entry in the plan's list of its kind: no path is
// copied for them, and no run keeps a disk path. At 100,000 added folders
// the copies cost more than the lists; the lists outlive the account (the
// caller reports from them), and a run's disk path is rebuilt from its
// share's location when it is told.
#ifndef VELK_STEP_ACCOUNT_H
#define VELK_STEP_ACCOUNT_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>
#include <velk/indexutils.h>

#include "apply/indexer_runs.h"
#include "apply/owed_queue.h"
#include "path/entry_path.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

// The kinds of step, in the order an apply carries them out.
enum class StepKind { Deleted, Bits, Added, Updated };

enum class StepResult {
    Done,       // taken off the queue
    StillOwed,  // failed, or could not be told now: stays queued
    GivenUp,    // its "-A" failed too often: no longer owed (logged)
    Foreseen,   // a dry run: the step a real apply would carry out now
};

// The runs of a folder's pair, in the order they run, as bits of
// AccountedStep::runs.
struct PairRun {
    std::uint8_t bit;
    const char* option;
};
inline constexpr PairRun kPairRuns[] = {{1, "-D"}, {2, "-A"}};
inline constexpr std::uint8_t kBothRuns = 3;

// The bit of a run's option ("-D" or "-A"); 0 for any other.
inline std::uint8_t pairRunBit(const char* option)
{
    for (const PairRun& run : kPairRuns) {
        if (std::strcmp(run.option, option) == 0) {
            return run.bit;
        }
    }
    return 0;
}

struct AccountedStep {
    StepId id = kStepNotOnFile;  // the queue's id (a bit step not on file has none)
    // Where the share path of a folder's step is told: with `inPlan`, the
    // index of its entry in the plan's list of its kind (deletedFolders,
    // addedFolders, updatedFolders); else the index of its path in
    // StepAccount::pathsOutsidePlan. Unused for the bits.
    std::uint32_t place = 0;
    StepKind kind = StepKind::Bits;
    StepResult result = StepResult::Foreseen;
    bool owedEarlier = false;  // queued by an earlier apply, not by this one
    bool inPlan = false;
    std::uint8_t runs = 0;  // the bits of kPairRuns started (or foreseen)
};

struct StepAccount {
    std::vector<AccountedStep> carriedOut;  // in the order they ran (or would run)
    std::vector<AccountedStep> leftOwed;    // in queue order, result StillOwed
    // The share paths of the steps that no list of this apply's plan holds:
    // those owed by an earlier apply, those another apply handed over
    // meanwhile, and every step of a recovery, which has no plan. Nothing
    // else that outlives the worker keeps them, so they are copied; an apply
    // of its own lists copies none.
    std::vector<std::string> pathsOutsidePlan;
    // The shares as the runs told here found them: a run's disk path is
    // rebuilt from its share's location there. A cache: rebuilding a path
    // reads it and never changes what it tells.
    mutable ShareRecordCache shares;

    // The share path of a step (empty for the bits). `action` holds the
    // lists of the plan that the step was told against.
    std::string_view pathOf(const AccountedStep& step, const IndexFolderAction& action) const
    {
        if (step.kind == StepKind::Bits) {
            return {};
        }
        if (!step.inPlan) {
            return pathsOutsidePlan[step.place];
        }
        const Json::Value& list = step.kind == StepKind::Deleted ? action.deletedFolders
                                  : step.kind == StepKind::Added ? action.addedFolders
                                                                 : action.updatedFolders;
        return entryPathView(list[static_cast<Json::ArrayIndex>(step.place)])
            .value_or(std::string_view());
    }

    // The runs of a step whose share path is `path`, in order, each with
    // its disk path rebuilt.
    template <typename Visit>
    void visitRuns(const AccountedStep& step, std::string_view path, Visit visit) const
    {
        for (const PairRun& run : kPairRuns) {
            if ((step.runs & run.bit) == 0) {
                continue;
            }
            // The share was found when the run was told, and its record is
            // kept: the path is always rebuilt.
            if (std::optional<std::string> diskPath = shares.diskPathOf(path)) {
                visit(IndexerRun{run.option, std::move(*diskPath)});
            }
        }
    }
};

}  // namespace VELKIndexUtils

#endif  // VELK_STEP_ACCOUNT_H
