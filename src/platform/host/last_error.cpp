// SPDX-License-Identifier: MIT
#include "platform/host/last_error.h"

#include "platform/host/platform_export.h"
#include "platform/velk_platform.h"

namespace velkhost {

namespace {

thread_local int lastError = 0;

}  // namespace

int failWith(int code)
{
    // Stored as given: a code of 0 would read back as if nothing had failed.
    lastError = code;
    return -1;
}

}  // namespace velkhost

// Reading does not clear the code.
extern "C" VELK_PLATFORM_EXPORT int DORVUErrGet(void)
{
    return velkhost::lastError;
}
