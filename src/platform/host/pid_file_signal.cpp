// SPDX-License-Identifier: MIT
// DORVUProcSignalByPidFile: sends a signal to the process named by a pid file.
//
// Rules, in the order they are checked:
// - The pid file must be a regular file (a FIFO or a device in its place is
//   opened without waiting and refused, so the caller never blocks) holding
//   only a decimal pid from 2 to INT_MAX without leading zeros, optionally
//   followed by one "\n"; at most a few bytes of it are read. Anything else
//   (0, 1, a sign, spaces, other characters, a number too large, an empty
//   file) signals nobody: kill of 0 or -1 would reach a whole process group
//   or every process, and pid 1 is init.
// - The calling process never signals itself this way: neither its own pid
//   nor the id of any of its threads is signalled (a signal sent to a thread
//   id reaches the whole process). Nor is any other process reached through
//   the id of one of its threads other than the first: only a process's own
//   id names it.
// - A pid file names the process that was running when the file was last
//   written. A process that started later than the file's modification time
//   got the pid after the daemon that wrote the file had died, and is not
//   signalled. The start time comes from /proc/<pid>/stat (clock ticks since
//   boot) and is turned into wall-clock time with the current offset between
//   the wall clock and the boot clock; kStartTimeSlack absorbs the granularity
//   of both time stamps. A wall clock stepped forward after the file was
//   written moves the computed start later by the step: a step larger than
//   the slack makes the daemon look younger than its pid file, and it goes
//   unsignalled until it writes the file again.
// - The process is held by a pidfd before its start time is read, and the
//   signal goes through that pidfd: the process that was checked is the one
//   signalled, even when its pid is reused in between. Where the system
//   offers no pidfds (ENOSYS, or EPERM from a system call filter) the signal
//   is sent by pid and that short window remains.
//
// Result 0 when the signal was sent, else -1 with a code: the open error
// (ENOENT for a missing file), EINVAL (not a regular file, or not a valid
// pid), EPERM (the caller's own process), ESRCH (no process has that pid, or
// it is the id of a thread and not of a process), ESTALE (the process started
// after the pid file was written), EIO (its start time is unreadable), or the
// signal's error.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host/last_error.h"
#include "platform/host/platform_export.h"
#include "posix/regular_file.h"
#include "platform/velk_platform.h"

namespace velkhost {

namespace {

// "2147483647\n" is the longest valid content.
constexpr size_t kMaxPidDigits = 10;
constexpr size_t kMaxPidFileBytes = kMaxPidDigits + 1;

// The start time is field 22 of /proc/<pid>/stat. Up to it the line holds a
// command name of at most 15 bytes in parentheses and 20 other fields of at
// most 20 characters each: it always lies within the first 512 bytes.
constexpr int kStartTimeField = 22;
constexpr size_t kMaxStatBytes = 1024;

constexpr int64_t kNanosecondsPerSecond = 1000000000;
// Start times count whole clock ticks (10 ms), file time stamps lag the
// clock by up to one kernel tick, and some file systems keep whole seconds
// (ext3 with small inodes) or even two (FAT). The price: a pid reused
// within two seconds of the file's last write is still signalled.
constexpr int64_t kStartTimeSlack = 2 * kNanosecondsPerSecond;

struct PidFile {
    pid_t pid = 0;
    int64_t writtenAt = 0;  // nanoseconds of wall-clock time
};

int64_t nanoseconds(const timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

bool parsePid(const char* text, size_t length, pid_t& pid)
{
    if (length > 0 && text[length - 1] == '\n') {
        --length;
    }
    if (length == 0 || length > kMaxPidDigits || text[0] == '0') {
        return false;
    }
    long long value = 0;
    for (size_t index = 0; index < length; ++index) {
        if (text[index] < '0' || text[index] > '9') {
            return false;
        }
        value = value * 10 + (text[index] - '0');
    }
    if (value < 2 || value > INT_MAX) {
        return false;
    }
    pid = static_cast<pid_t>(value);
    return true;
}

// Reads up to size bytes; a file larger than that fills the buffer whole.
int readBounded(int fd, char* buffer, size_t size, size_t& length)
{
    length = 0;
    while (length < size) {
        const ssize_t count = read(fd, buffer + length, size - length);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        length += static_cast<size_t>(count);
    }
    return 0;
}

// A FIFO in place of the pid file must not block the caller: open without
// waiting, then accept only a regular file.
int readPidFile(const char* path, PidFile& pidFile)
{
    int fd = -1;
    struct stat info;
    int error = VELKIndexUtils::posix::openRegularFile(
        path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0, fd, &info);
    if (error != 0) {
        // A directory is refused like any other file that is not regular.
        return error == EISDIR ? EINVAL : error;
    }
    char content[kMaxPidFileBytes + 1];
    size_t length = 0;
    pidFile.writtenAt = nanoseconds(info.st_mtim);
    error = readBounded(fd, content, sizeof content, length);
    close(fd);
    if (error == 0 && (length > kMaxPidFileBytes || !parsePid(content, length, pidFile.pid))) {
        error = EINVAL;
    }
    return error;
}

// tgkill with signal 0 succeeds exactly for the threads of the given process.
bool isOfCallingProcess(pid_t pid)
{
    return pid == getpid() || tgkill(getpid(), pid, 0) == 0;
}

// A process's id is the thread id of its first thread, so tgkill with both
// the same finds (or is refused by, EPERM) only a process.
bool isAProcess(pid_t pid)
{
    return tgkill(pid, pid, 0) == 0 || errno != ESRCH;
}

bool parseDecimal(const char* begin, const char* end, unsigned long long& value)
{
    if (begin == end) {
        return false;
    }
    value = 0;
    for (const char* digit = begin; digit != end; ++digit) {
        if (*digit < '0' || *digit > '9' || value > (ULLONG_MAX - 9) / 10) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(*digit - '0');
    }
    return true;
}

// The fields after the command name are separated by single spaces. The name
// itself may hold spaces and ")", but nothing after it does.
bool parseStartTicks(const char* stat, unsigned long long& ticks)
{
    const char* cursor = strrchr(stat, ')');
    if (cursor == nullptr) {
        return false;
    }
    ++cursor;
    for (int field = 3; field <= kStartTimeField; ++field) {
        if (*cursor != ' ') {
            return false;
        }
        const char* begin = cursor + 1;
        cursor = begin + strcspn(begin, " \n");
        if (field == kStartTimeField) {
            return parseDecimal(begin, cursor, ticks);
        }
    }
    return false;
}

int readStartTicks(pid_t pid, unsigned long long& ticks)
{
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? ESRCH : errno;
    }
    char stat[kMaxStatBytes + 1];
    size_t length = 0;
    const int error = readBounded(fd, stat, kMaxStatBytes, length);
    close(fd);
    if (error != 0) {
        return error;
    }
    stat[length] = '\0';
    return parseStartTicks(stat, ticks) ? 0 : EIO;
}

// When the process started, in nanoseconds of wall-clock time.
int processStartTime(pid_t pid, int64_t& startedAt)
{
    unsigned long long ticks = 0;
    if (const int error = readStartTicks(pid, ticks)) {
        return error;
    }
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec wallClock;
    timespec bootClock;
    if (ticksPerSecond <= 0 || clock_gettime(CLOCK_REALTIME, &wallClock) != 0 ||
        clock_gettime(CLOCK_BOOTTIME, &bootClock) != 0) {
        return EIO;
    }
    const auto hz = static_cast<unsigned long long>(ticksPerSecond);
    const auto sinceBoot = static_cast<int64_t>(ticks / hz * kNanosecondsPerSecond +
                                                ticks % hz * kNanosecondsPerSecond / hz);
    startedAt = nanoseconds(wallClock) - nanoseconds(bootClock) + sinceBoot;
    return 0;
}

// The C library's wrappers of these are newer than some of the toolchains we
// build with (and glibc 2.36 declares them without C linkage for C++).
int openPidfd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0U));
}

int sendThroughPidfd(int pidfd, int signal)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

// The process to signal, held by a pidfd where the system has them.
class ProcessHandle {
public:
    explicit ProcessHandle(pid_t pid) : pid_(pid) {}
    ~ProcessHandle()
    {
        if (pidfd_ >= 0) {
            close(pidfd_);
        }
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // 0 when the process is held, or is to be signalled by pid; else an errno.
    int open()
    {
        pidfd_ = openPidfd(pid_);
        return pidfd_ >= 0 || errno == ENOSYS || errno == EPERM ? 0 : errno;
    }

    int send(int signal) const
    {
        const int result = pidfd_ >= 0 ? sendThroughPidfd(pidfd_, signal) : kill(pid_, signal);
        return result == 0 ? 0 : errno;
    }

private:
    pid_t pid_;
    int pidfd_ = -1;
};

int signalNamedProcess(const PidFile& pidFile, int signal)
{
    if (isOfCallingProcess(pidFile.pid)) {
        return EPERM;
    }
    if (!isAProcess(pidFile.pid)) {
        return ESRCH;
    }
    ProcessHandle process(pidFile.pid);
    if (const int error = process.open()) {
        return error;
    }
    int64_t startedAt = 0;
    if (const int error = processStartTime(pidFile.pid, startedAt)) {
        return error;
    }
    if (startedAt > pidFile.writtenAt + kStartTimeSlack) {
        return ESTALE;
    }
    return process.send(signal);
}

int signalByPidFile(const char* path, int signal)
{
    if (path == nullptr) {
        return failWith(EINVAL);
    }
    PidFile pidFile;
    int error = readPidFile(path, pidFile);
    if (error == 0) {
        error = signalNamedProcess(pidFile, signal);
    }
    return error == 0 ? 0 : failWith(error);
}

}  // namespace

}  // namespace velkhost

extern "C" VELK_PLATFORM_EXPORT int DORVUProcSignalByPidFile(const char* pidFile, int signal)
{
    return velkhost::signalByPidFile(pidFile, signal);
}
