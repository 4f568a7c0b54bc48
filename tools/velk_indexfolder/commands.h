// The commands of velk-indexfolder. Each prints its result on standard
// output, its messages on standard error, and returns the exit status.
#ifndef VELK_INDEXFOLDER_COMMANDS_H
#define VELK_INDEXFOLDER_COMMANDS_H

#include "command_line.h"

namespace indexfolder {

int runList();
int runStored();
int runDefault(const Invocation& invocation);
int runFind(const Invocation& invocation);
int runApply(const Invocation& invocation);

// "velk-indexfolder: " + text, on standard error.
void reportError(const std::string& text);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_COMMANDS_H
