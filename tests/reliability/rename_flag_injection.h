// SPDX-License-Identifier: MIT
// A kernel or a file system without RENAME_NOREPLACE, which a test cannot
// ask for: the test executable that links rename_flag_injection.cpp defines
// renameat2 itself, and the library under test, which takes it from the C
// library by its dynamic symbol, binds to that definition. While armed every
// call fails with the armed error (EINVAL, as a file system that does not
// know the flag gives it); otherwise every call is the real one.
#ifndef VELK_RENAME_FLAG_INJECTION_H
#define VELK_RENAME_FLAG_INJECTION_H

namespace renameinjection {

// From now on renameat2 fails with `error`; the count starts again at 0.
void failEvery(int error);
// Every call is the real one again.
void disarm();
// The calls that failed on purpose since the last failEvery.
int failedCalls();

}  // namespace renameinjection

#endif  // VELK_RENAME_FLAG_INJECTION_H
