// SPDX-License-Identifier: MIT
#include "support/host_device.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/test_support.h"

namespace testsupport {

// ---- Share database ----------------------------------------------------

namespace {

// Stands in for a device's files and daemons: a share database of tab-separated lines, a shell
// script that logs its arguments, and forked processes that report the signals they receive.
// Database and script are both written through replaceFile, and readers parse the file afresh on
// each call. A RecordingDaemon owns a child and the read end of a pipe, on which the child sends
// one ready byte and then one byte per signal taken. The constructor returns only after the ready
// byte, and collect moves the later bytes into received_.
bool fitsInField(const std::string& text)
{
    return !text.empty() && text.find_first_of("\t\n") == std::string::npos;
}

// Throws for an empty name or location, or one with a tab or newline, since parseShareLine could
// not split the line back into the same fields. A status of 0x25 is stored as 00000025.
std::string formatShareLine(const ShareEntry& share)
{
    if (!fitsInField(share.name) || !fitsInField(share.location)) {
        throw std::invalid_argument("share cannot be stored: [" + share.name + "]");
    }
    char status[16];
    snprintf(status, sizeof status, "%08x", static_cast<unsigned>(share.status));
    return share.name + '\t' + share.location + '\t' + status + '\n';
}

ShareEntry parseShareLine(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '\t')) {
        fields.push_back(field);
    }
    // getline yields no empty last field, so a line with a stray tab after the status also splits
    // into three; the check of the last character rejects it. The size test comes first, which
    // keeps back() away from an empty line.
    const bool threeFields = fields.size() == 3 && line.back() != '\t';
    // Eight hex digits at most keep the value within 32 bits, and the digit check refuses the
    // sign, blanks and 0x prefix that stoul would accept.
    const bool statusIsHex =
        threeFields && !fields[2].empty() && fields[2].size() <= 8 &&
        fields[2].find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!statusIsHex || fields[0].empty() || fields[1].empty()) {
        throw std::runtime_error("malformed share database line: [" + line + "]");
    }
    return ShareEntry{fields[0], fields[1],
                      static_cast<uint32_t>(std::stoul(fields[2], nullptr, 16))};
}

// Readers in other processes see the old file or the new one, never a part.
void replaceFile(const std::string& path, const std::string& content, mode_t mode)
{
    // The temporary file sits beside its target so that rename stays within one directory. The
    // mode is set before the rename, so the script is executable from the moment it appears under
    // its final name.
    const std::string temp = path + ".fixture-tmp";
    writeFile(temp, content);
    if (chmod(temp.c_str(), mode) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("cannot replace " + path);
    }
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ShareEntry& share)
{
    char status[16];
    snprintf(status, sizeof status, "0x%X", static_cast<unsigned>(share.status));
    return out << "{" << share.name << ", " << share.location << ", " << status << "}";
}

std::string shareDBPath()
{
    return rooted("/var/lib/velk/shares.db");
}

void writeShareDB(const std::vector<ShareEntry>& shares)
{
    std::string content;
    for (const ShareEntry& share : shares) {
        content += formatShareLine(share);
    }
    makeDirs(rooted("/var/lib/velk"));
    replaceFile(shareDBPath(), content, 0644);
}

std::vector<ShareEntry> readShareDB()
{
    std::vector<ShareEntry> shares;
    for (const std::string& line : linesOf(readFile(shareDBPath()))) {
        shares.push_back(parseShareLine(line));
    }
    return shares;
}

// Reads the whole database again, so a change made by another process is seen. The first share
// with the name wins; an unknown name throws instead of passing for status 0.
uint32_t shareStatusInDB(const std::string& name)
{
    for (const ShareEntry& share : readShareDB()) {
        if (share.name == name) {
            return share.status;
        }
    }
    throw std::out_of_range("no share [" + name + "] in the share database");
}

// ---- Indexer tool ------------------------------------------------------

namespace {

// Inside single quotes the shell treats everything but the quote itself literally. Each quote
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

std::string indexerLogPath()
{
    return rooted("/var/lib/velk/indexer.log");
}

void installRecordingIndexer()
{
    // The line is built first and written by one printf, so that runs from
    // several processes append whole lines.
    const std::string script =
        "#!/bin/sh\n"
        "# Recording indexer tool: one line per run, the arguments joined by spaces.\n"
        "line=\"$1\"\n"
        "[ $# -gt 0 ] && shift\n"
        "for argument in \"$@\"; do line=\"$line $argument\"; done\n"
        "printf '%s\\n' \"$line\" >> " +
        shellQuoted(indexerLogPath()) + "\n";
    makeDirs(rooted("/usr/velk/bin"));
    // The script's append creates the log file but not its directory.
    makeDirs(rooted("/var/lib/velk"));
    replaceFile(indexerToolPath(), script, 0755);
}

// No log file means that no run has been recorded, which gives an empty list. An argument that
// contains a newline shows up as more than one entry.
std::vector<std::string> indexerRuns()
{
    if (!pathExists(indexerLogPath())) {
        return {};
    }
    return linesOf(readFile(indexerLogPath()));
}

// ---- Daemons -----------------------------------------------------------

namespace {

// No signal has the number 0, so this byte cannot be mistaken for a signal report.
constexpr unsigned char kReadyReport = 0;
constexpr int kStartTimeoutMs = 5000;
constexpr int kSignalTimeoutMs = 5000;

// The same set is blocked before the fork and waited for in the daemon. A signal left out of it is
// neither held back nor reported.
sigset_t recordedSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal :
         {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGCONT, SIGWINCH}) {
        sigaddset(&signals, signal);
    }
    return signals;
}

// In the forked child only async-signal-safe calls: the parent may have threads.
bool writePidFile(const char* path)
{
    char digits[16];
    size_t length = 0;
    // The digits come out lowest first: 1234 is stored as 4, 3, 2, 1, and the next loop turns them
    // round.
    for (unsigned long pid = static_cast<unsigned long>(getpid()); pid != 0; pid /= 10) {
        digits[length++] = static_cast<char>('0' + pid % 10);
    }
    char text[sizeof digits + 1];
    for (size_t index = 0; index < length; ++index) {
        text[index] = digits[length - 1 - index];
    }
    text[length++] = '\n';
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text, length) == static_cast<ssize_t>(length);
    return close(fd) == 0 && written;
}

[[noreturn]] void runDaemon(const char* pidFile, int reportFd, pid_t parent,
                            const sigset_t& signals)
{
    // Never outlive the test process, even when it dies without cleaning up.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the prctl call, no death signal would come, but getppid then
    // differs from the recorded parent. The ready byte goes last, so whoever receives it can rely
    // on the pid file being there.
    if (getppid() != parent || !writePidFile(pidFile) || write(reportFd, &kReadyReport, 1) != 1) {
        _exit(1);
    }
    for (;;) {
        // Takes one pending signal without running a handler, which works because the set is
        // blocked. Ordinary signals do not queue: two SIGHUPs sent before this call picks up the
        // first are reported once. An interrupted wait returns -1 and is repeated.
        const int signal = sigwaitinfo(&signals, nullptr);
        if (signal > 0) {
            const auto report = static_cast<unsigned char>(signal);
            if (write(reportFd, &report, 1) != 1) {
                _exit(1);
            }
        }
    }
}

// SIGKILL, because the daemon blocks SIGTERM and would merely record it. The wait leaves no zombie
// behind for hasUnreapedChild to find.
void killAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Each retry after an interruption starts with the full timeout again.
int pollRetrying(pollfd& fd, int timeoutMs)
{
    int ready;
    while ((ready = poll(&fd, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready;
}

bool awaitReady(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    unsigned char report = 1;
    return pollRetrying(ready, kStartTimeoutMs) == 1 && read(fd, &report, 1) == 1 &&
           report == kReadyReport;
}

}  // namespace

RecordingDaemon::RecordingDaemon(const std::string& pidFile)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The child starts with the signals blocked: none can end it before it waits for them.
    const sigset_t signals = recordedSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    const pid_t parent = getpid();
    // An exception from startChild is held back until the signal mask is restored and both pipe
    // ends are closed; only then does the constructor throw.
    pid_t child = -1;
    try {
        child = startChild([&]() -> int {
            close(report[0]);
            runDaemon(pidFile.c_str(), report[1], parent, signals);
        });
    } catch (...) {
        child = -1;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // With the parent's write end closed, the death of the child shows as end of file, so
    // awaitReady fails at once instead of waiting out its timeout.
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        throw std::runtime_error("fork failed");
    }
    pid_ = child;
    reportFd_ = report[0];
    if (!awaitReady(reportFd_)) {
        // The destructor does not run for an object whose constructor throws, so the child and the
        // descriptor are released here.
        killAndReap(pid_);
        close(reportFd_);
        throw std::runtime_error("recording daemon for " + pidFile + " did not start");
    }
}

RecordingDaemon::~RecordingDaemon()
{
    killAndReap(pid_);
    close(reportFd_);
}

pid_t RecordingDaemon::pid() const
{
    return pid_;
}

// Returns false once the pipe is at its end or cannot be read; reports taken before that stay in
// received_. Running out of time gives true.
bool RecordingDaemon::collect(int timeoutMs) const
{
    pollfd pending{reportFd_, POLLIN, 0};
    while (pollRetrying(pending, timeoutMs) == 1) {
        unsigned char reports[64];
        const ssize_t count = read(reportFd_, reports, sizeof reports);
        if (count <= 0) {
            return false;  // the child is gone
        }
        received_.insert(received_.end(), reports, reports + count);
        // Only the first poll waits. Later rounds take what is already in the pipe, so a steady
        // stream of signals does not renew the timeout.
        timeoutMs = 0;
    }
    return true;
}

// Does not wait, so a signal sent just before the call may still be missing; waitForSignals is for
// that case. The list is cumulative from the daemon's start.
std::vector<int> RecordingDaemon::signalsReceived() const
{
    collect(0);
    return received_;
}

// Returns when count reports are in, the child is gone or the time is up, so the result can be
// shorter than count. It can also be longer, as collect takes everything that is ready.
std::vector<int> RecordingDaemon::waitForSignals(size_t count) const
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSignalTimeoutMs);
    bool childAlive = collect(0);
    while (childAlive && received_.size() < count && Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast drops fractions: 0.4 ms left becomes 0, and polling with 0 would spin until the
        // deadline. The added millisecond makes it a real wait.
        childAlive = collect(static_cast<int>(left.count()) + 1);
    }
    return received_;
}

}  // namespace testsupport
