// SPDX-License-Identifier: MIT
// Messages on standard error, one line each: "velk-indexfolder: error: ..."
// and "velk-indexfolder: warning: ...", and for a negative answer (no entry
// covers the folder) a plain "velk-indexfolder: ...". Errors and answers are
// also kept for the JSON document of an outcome (json_outcome.h).
#ifndef VELK_INDEXFOLDER_MESSAGES_H
#define VELK_INDEXFOLDER_MESSAGES_H

#include <string_view>

namespace indexfolder {

inline constexpr char kProgramName[] = "velk-indexfolder";

void reportError(std::string_view text);
void reportWarning(std::string_view text);
void reportAnswer(std::string_view text);

// From now on only errors are told: --quiet.
void muteAllButErrors();

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_MESSAGES_H
