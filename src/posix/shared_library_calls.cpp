// SPDX-License-Identifier: MIT
// Built into libvelkindexutils.so alone: the fault tests' way to its table.
#include "posix/system_calls.h"

namespace VELKIndexUtils::posix {

SystemCalls& sharedLibraryCalls()
{
    return sys;
}

}  // namespace VELKIndexUtils::posix
