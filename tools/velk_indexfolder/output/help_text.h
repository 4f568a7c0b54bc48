// SPDX-License-Identifier: MIT
// The help of velk-indexfolder and of each command, its version line, and the
// line that follows every usage error.
#ifndef VELK_INDEXFOLDER_HELP_TEXT_H
#define VELK_INDEXFOLDER_HELP_TEXT_H

#include <string>

#include "command_table.h"

namespace indexfolder {

std::string generalHelp();
std::string commandHelp(const CommandInfo& command);
// "velk-indexfolder 1.0.0"
std::string versionText();
// Points to the help of `command`, or to the general help when it is empty.
std::string tryHelpText(const std::string& command);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_HELP_TEXT_H
