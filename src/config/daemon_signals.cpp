#include "config/daemon_signals.h"

#include "config/fixed_paths.h"
#include "platform/velk_platform.h"

namespace VELKIndexUtils {

void signalIndexDaemons()
{
    DORVUProcSignalByPidFile(paths::kIndexDaemonPidFile, paths::kIndexDaemonSignal);
    DORVUProcSignalByPidFile(paths::kMediaServerPidFile, paths::kMediaServerSignal);
}

}  // namespace VELKIndexUtils
