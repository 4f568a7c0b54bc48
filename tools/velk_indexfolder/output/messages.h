// SPDX-License-Identifier: MIT
// Messages on standard error, one line each: "velk-indexfolder: error: ..."
// and "velk-indexfolder: warning: ...", for a negative answer (no entry
// covers the folder) a plain "velk-indexfolder: ...", and the library's own
// log lines, "velk-indexfolder: indexutils:LINE ...", each once per command.
// A control character of what a message quotes is written as an escape, so
// that no argument can move the cursor or end the line. Errors and answers
// are also kept for the JSON document of an outcome (json_outcome.h).
#ifndef VELK_INDEXFOLDER_MESSAGES_H
#define VELK_INDEXFOLDER_MESSAGES_H

#include <string>
#include <string_view>

namespace indexfolder {

inline constexpr char kProgramName[] = "velk-indexfolder";

void reportError(std::string_view text);
void reportWarning(std::string_view text);
void reportAnswer(std::string_view text);

// `text` with every control character (and DEL) written as a JSON string
// writes it: "\n", "\u001b".
std::string withControlsEscaped(std::string_view text);

// From now on only errors are told: --quiet.
void muteAllButErrors();

// From now on every line the library sends to the system log is shown on
// standard error too, once per command (a store or a share update that
// failed is told only there).
void showLibraryLines();

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_MESSAGES_H
