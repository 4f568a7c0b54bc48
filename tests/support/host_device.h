// SPDX-License-Identifier: MIT
// The device as the host stand-in of the platform sees it, for integration
// tests: its share database, a recording indexer tool and daemons that record
// the signals they get. Everything lives in the sandbox (support/test_support.h).
#ifndef VELK_HOST_DEVICE_H
#define VELK_HOST_DEVICE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// ---- Share database ----------------------------------------------------

struct ShareEntry {
    std::string name;
    std::string location;
    uint32_t status = 0;
};

inline bool operator==(const ShareEntry& left, const ShareEntry& right)
{
    return left.name == right.name && left.location == right.location &&
           left.status == right.status;
}
inline bool operator!=(const ShareEntry& left, const ShareEntry& right)
{
    return !(left == right);
}
// "{name, location, 0xstatus}", for test failure messages.
std::ostream& operator<<(std::ostream& out, const ShareEntry& share);

// rooted("/var/lib/velk/shares.db"): one share per line,
// "<name>\t<location>\t<status as 8 hex digits>\n".
std::string shareDBPath();
// Writes the stand-in's share database in the sandbox (replacing it), with an
// atomic rename. Throws std::invalid_argument for a name or location that a
// line cannot hold (empty, or holding a tab or a newline).
void writeShareDB(const std::vector<ShareEntry>& shares);
// Reads it back (as the stand-in stored it), every line in file order.
// Throws std::runtime_error when the file is missing or a line is malformed.
std::vector<ShareEntry> readShareDB();
// Status of one share in the database; throws std::out_of_range if absent.
uint32_t shareStatusInDB(const std::string& name);

// ---- Indexer tool ------------------------------------------------------

// rooted("/var/lib/velk/indexer.log").
std::string indexerLogPath();
// Installs rooted("/usr/velk/bin/velkindex") as an executable /bin/sh script that appends
// one line per run to rooted("/var/lib/velk/indexer.log"): its four arguments joined by single
// spaces. (It joins however many arguments it gets, so a wrong count shows in the line.)
void installRecordingIndexer();
// The lines of that log, in order (empty when it has not run).
std::vector<std::string> indexerRuns();

// ---- Daemons -----------------------------------------------------------

// A real child process standing in for a daemon: it writes its pid into pidFile
// (full path, e.g. rooted("/var/run/dms.pid")) followed by "\n", and records every signal it
// receives among SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2 (12), SIGALRM, SIGTERM, SIGCONT (18)
// and SIGWINCH, taking them with sigwaitinfo while they are blocked. The constructor returns
// only when the child is ready to receive signals, and throws std::runtime_error when it cannot
// start one. The destructor kills and reaps it (no zombie); the pid file stays. The child also
// dies with the thread that created it (PR_SET_PDEATHSIG), so create it on a thread that
// outlives its use, normally the test's own.
//
// Caveat: signals of the same number that are pending at once coalesce into one, and of
// several different pending signals the lowest number is taken first. A test that needs every
// signal counted waits for each (waitForSignals) before it sends the next.
class RecordingDaemon {
public:
    explicit RecordingDaemon(const std::string& pidFile);
    ~RecordingDaemon();
    RecordingDaemon(const RecordingDaemon&) = delete;
    RecordingDaemon& operator=(const RecordingDaemon&) = delete;
    pid_t pid() const;
    // Signals received so far, in order. waitForSignals(n) waits (bounded, a few seconds) until at
    // least n arrived, then returns them all; used because signal delivery is asynchronous.
    std::vector<int> signalsReceived() const;
    std::vector<int> waitForSignals(size_t count) const;

private:
    // Takes what the child reported, waiting at most timeoutMs for the first of it;
    // false when the child is gone.
    bool collect(int timeoutMs) const;

    pid_t pid_ = -1;
    int reportFd_ = -1;  // read end of the child's report pipe
    mutable std::vector<int> received_;
};

}  // namespace testsupport

#endif  // VELK_HOST_DEVICE_H
