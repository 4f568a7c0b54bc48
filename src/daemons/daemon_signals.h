// SPDX-License-Identifier: MIT
// Announces a changed index folder list to the two daemons that read it.
#ifndef VELK_DAEMONS_DAEMON_SIGNALS_H
#define VELK_DAEMONS_DAEMON_SIGNALS_H

namespace VELKIndexUtils {

// SIGUSR2 to the indexing daemon, then SIGCONT to the media server, each
// through its pid file. A daemon that is not running is no error.
void signalIndexDaemons();

}  // namespace VELKIndexUtils

#endif  // VELK_DAEMONS_DAEMON_SIGNALS_H
