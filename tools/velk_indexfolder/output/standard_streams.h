// SPDX-License-Identifier: MIT
// Writing to standard output and standard error with every write checked, so
// that a full disk or a closed pipe is never taken for success.
#ifndef VELK_INDEXFOLDER_STANDARD_STREAMS_H
#define VELK_INDEXFOLDER_STANDARD_STREAMS_H

#include <string_view>

namespace indexfolder {

// A closed pipe makes a write fail with EPIPE instead of ending the process
// without a word. A handler, not SIG_IGN, so that the programs the library
// starts get the default back when they are executed.
void writeFailuresAsErrors();

// Writes all of `text` to standard output. False, with the error reported
// on standard error, when it could not be written.
bool writeStandardOutput(std::string_view text);
// True once anything was written to standard output, or tried to be.
bool standardOutputUsed();

// Writes all of `text` to standard error; a failure there cannot be told.
void writeStandardError(std::string_view text);

// The exit status of a command that printed `text` and would end with
// `status`: kExitFailure when the text could not be written.
int printAndExit(std::string_view text, int status);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_STANDARD_STREAMS_H
