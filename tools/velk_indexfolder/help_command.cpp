// SPDX-License-Identifier: MIT
// help [COMMAND], also "--help" and "COMMAND --help".
#include "commands.h"
#include "exit_status.h"
#include "help_text.h"
#include "standard_streams.h"

namespace indexfolder {

int runHelp(const Invocation& invocation)
{
    if (invocation.arguments.empty()) {
        return printAndExit(generalHelp(), kExitSuccess);
    }
    return printAndExit(commandHelp(*commandNamed(invocation.arguments.front())), kExitSuccess);
}

}  // namespace indexfolder
