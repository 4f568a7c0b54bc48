// SPDX-License-Identifier: MIT
// The two daemons that read the index folder list, and how they are told
// that it changed. Internal: not exported.
#ifndef VELK_DAEMONS_DAEMON_SIGNALS_H
#define VELK_DAEMONS_DAEMON_SIGNALS_H

namespace VELKIndexUtils {

// SIGUSR2 to the indexing daemon, then SIGCONT to the media server, each
// through its pid file. A daemon that is not running is no error.
void signalIndexDaemons();

}  // namespace VELKIndexUtils

#endif  // VELK_DAEMONS_DAEMON_SIGNALS_H
