// SPDX-License-Identifier: MIT
// The effective index folder list of a stored list already read, so that a
// caller that holds the stored list reads the file no second time.
// Internal: not exported beyond the command.
#ifndef VELK_EFFECTIVE_LIST_H
#define VELK_EFFECTIVE_LIST_H

#include <json/json.h>

namespace VELKIndexUtils {

// What IndexFolderConfLoad gives when IndexFolderConfOpen gives `stored`.
// Takes the stored list over: its entries move into the result, so the two
// lists are never alive side by side.
Json::Value effectiveListOf(Json::Value&& stored);

}  // namespace VELKIndexUtils

#endif  // VELK_EFFECTIVE_LIST_H
