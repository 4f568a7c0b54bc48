// SPDX-License-Identifier: MIT
// Real permission failures for a test that runs as root: root passes every
// permission check on files and folders through two capabilities, and a
// forked child that gives them up meets EACCES like any other user. For a
// test that does not run as root there is nothing to give up.
#ifndef VELK_PERMISSION_OVERRIDES_H
#define VELK_PERMISSION_OVERRIDES_H

namespace reliability {

// Gives up CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH (effective, permitted and
// inheritable) for this process. True when they are gone, or were never held.
bool dropPermissionOverrides();

}  // namespace reliability

#endif  // VELK_PERMISSION_OVERRIDES_H
