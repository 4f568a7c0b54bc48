// SPDX-License-Identifier: MIT
// Everything in the sandbox at one moment: every path with its type, the
// content of regular files, the target of symbolic links and the mode. Two
// equal snapshots mean that nothing in the device was created, removed or
// changed in between.
#ifndef VELK_TOOL_SANDBOX_SNAPSHOT_H
#define VELK_TOOL_SANDBOX_SNAPSHOT_H

#include <map>
#include <string>

namespace tooltest {

// Path below the sandbox root -> "file 0644 <content>", "dir 0755",
// "link <target>".
using SandboxSnapshot = std::map<std::string, std::string>;

SandboxSnapshot snapshotSandbox();

// The paths that differ between two snapshots, one per line, for messages.
std::string differences(const SandboxSnapshot& before, const SandboxSnapshot& after);

}  // namespace tooltest

#endif  // VELK_TOOL_SANDBOX_SNAPSHOT_H
