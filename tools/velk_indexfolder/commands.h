// SPDX-License-Identifier: MIT
// The commands of velk-indexfolder. Each prints its result on standard
// output and its messages on standard error, and returns the exit status.
#ifndef VELK_INDEXFOLDER_COMMANDS_H
#define VELK_INDEXFOLDER_COMMANDS_H

#include "input/command_line.h"

namespace indexfolder {

int runList(const Invocation& invocation);
int runStored(const Invocation& invocation);
int runDefault(const Invocation& invocation);
int runFind(const Invocation& invocation);
int runApply(const Invocation& invocation);
int runCheck(const Invocation& invocation);
int runRecover(const Invocation& invocation);
int runStatus(const Invocation& invocation);
int runHelp(const Invocation& invocation);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_COMMANDS_H
