// SPDX-License-Identifier: MIT
// The exported apply: the plan of an apply carried out (apply/apply_run.cpp).
#include <velk/indexutils.h>

#include "apply/apply_plan.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

int IndexFolderAction::onApply(const Json::Value& newList, const Json::Value& changedEntries)
{
    // Copied before either member is assigned: a caller may pass this
    // object's own members. The caller's values stay as they are.
    Json::Value newCopy;
    Json::Value changedCopy;
    try {
        newCopy = newList;
        changedCopy = changedEntries;
    } catch (...) {
        // Memory ran out before anything was read or changed.
        VELK_LOG(kApplySaveFailed);
        return 1;
    }
    return onApply(std::move(newCopy), std::move(changedCopy));
}

int IndexFolderAction::onApply(Json::Value&& newList, Json::Value&& changedEntries)
{
    return applyIndexFolders(*this, std::move(newList), std::move(changedEntries), nullptr).result;
}

}  // namespace VELKIndexUtils
