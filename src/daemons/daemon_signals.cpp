// SPDX-License-Identifier: MIT
#include "daemons/daemon_signals.h"

#include "platform/velk_platform.h"
#include "velk_build_config.h"

namespace VELKIndexUtils {

namespace {

// Each daemon's pid file. VELK_ROOT (empty in a device build) keeps a test
// build inside its sandbox folder, as for every fixed path.
constexpr const char kIndexDaemonPidFile[] = VELK_ROOT "/var/run/velkindexd.pid";
constexpr const char kMediaServerPidFile[] = VELK_ROOT "/var/run/dms.pid";

// SIGUSR2 for the indexing daemon, SIGCONT for the media server: the numbers
// the daemons expect on the device.
constexpr int kIndexDaemonSignal = 12;
constexpr int kMediaServerSignal = 18;

}  // namespace

void signalIndexDaemons()
{
    DORVUProcSignalByPidFile(kIndexDaemonPidFile, kIndexDaemonSignal);
    DORVUProcSignalByPidFile(kMediaServerPidFile, kMediaServerSignal);
}

}  // namespace VELKIndexUtils
