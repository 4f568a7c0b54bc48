// SPDX-License-Identifier: MIT
// The platforms that the design's contract allows, as a table that suites
// run over with TEST_P: how DORVUExec of the indexer answers, times what
// DORVUErrGet gives after a failed share look-up. Over the recording fake
// every row can be had (fakeplatform::usePlatform, or the fixture of
// support/platform_variant_test.h); over the host stand-in the rows that it
// can be (hostPlatformVariants, useHostPlatform).
#ifndef VELK_PLATFORM_VARIANTS_H
#define VELK_PLATFORM_VARIANTS_H

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

// How DORVUExec of the indexer answers.
enum class ExecVariant {
    WaitsZeroOnSuccess,  // "waits, 0 on success": 0, or -1 for a run that failed
    ReturnsAtOnce,       // "returns at once": 0 while the tool goes on running
    ReturnsPid,          // "returns a pid": the tool's process id (positive)
    AlwaysZero,          // "always 0": 0 also for a run that failed (fake only)
    AlwaysMinusOne,      // "always -1": -1 also for a run that worked (fake only)
};

// What DORVUErrGet gives after a failed look-up of a share.
enum class ErrCodeVariant {
    Enoent,      // "ENOENT"
    DeviceCode,  // "device code 0x1A00": the platform's own number (fake only)
    NoCode,      // "no code": DORVUErrGet always gives 0 (fake only)
    StaleCode,   // "stale code 0x1404": an earlier failure's code, which a
                 // failed look-up does not change (fake only)
};

inline constexpr int kDeviceNoSuchShareCode = 0x1A00;
inline constexpr int kStaleErrorCode = 0x1404;

struct PlatformVariant {
    std::string name;      // "returns a pid, device code 0x1A00"
    std::string testName;  // "ReturnsAPid_DeviceCode0x1A00": a gtest name
    ExecVariant exec;
    ErrCodeVariant errCode;
};

// Every exec variant with every error code variant: 20 rows, the exec
// variants in the order above, each with the four error code variants.
const std::vector<PlatformVariant>& platformVariants();
// The rows whose DORVUExec answers as `exec` says, one for each error code
// variant, in the table's order.
std::vector<PlatformVariant> platformVariantsOf(ExecVariant exec);
// The row whose name or testName this is; throws std::out_of_range for any
// other.
const PlatformVariant& platformVariant(const std::string& name);
// The rows the host stand-in can be: waits, returns at once or returns a
// pid, with its own codes (ENOENT).
std::vector<PlatformVariant> hostPlatformVariants();

void PrintTo(const PlatformVariant& variant, std::ostream* out);

// ---- The host stand-in ---------------------------------------------------

// rooted("/var/lib/velk/exec-mode"), which the stand-in reads at every
// DORVUExec in a build for tests (see src/platform/host/program_exec.cpp).
std::string hostExecModePath();
// Writes that file for the row's exec variant ("waits", "returns-at-once",
// "returns-pid"); throws std::invalid_argument for a row that is not one of
// hostPlatformVariants(). resetSandbox() removes the file: the stand-in
// then waits, as it always did.
void useHostPlatform(const PlatformVariant& variant);

}  // namespace testsupport

#endif  // VELK_PLATFORM_VARIANTS_H
