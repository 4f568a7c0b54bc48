// SPDX-License-Identifier: MIT
#include "daemons/daemon_signals.h"

#include "config/fixed_paths.h"
#include "platform/velk_platform.h"

namespace VELKIndexUtils {

namespace {

// SIGUSR2 for the indexing daemon, SIGCONT for the media server: the numbers
// the daemons expect on the device.
constexpr int kIndexDaemonSignal = 12;
constexpr int kMediaServerSignal = 18;

}  // namespace

void signalIndexDaemons()
{
    DORVUProcSignalByPidFile(paths::kIndexDaemonPidFile, kIndexDaemonSignal);
    DORVUProcSignalByPidFile(paths::kMediaServerPidFile, kMediaServerSignal);
}

}  // namespace VELKIndexUtils
