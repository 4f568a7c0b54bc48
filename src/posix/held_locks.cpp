// SPDX-License-Identifier: MIT
#include "posix/held_locks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "posix/system_calls.h"

namespace VELKIndexUtils::posix {

namespace {

// A line of /proc/locks is under 100 bytes; one of a process's status
// longer than this (a "Groups:" line of hundreds of groups) is skipped, and
// a status without its groups cannot be told.
constexpr size_t kLineBufferBytes = 4096;

// The text between `begin` and `end`, one word at a time.
struct Words {
    const char* at;
    const char* end;

    bool next(const char*& word, size_t& length)
    {
        while (at < end && (*at == ' ' || *at == '\t')) {
            ++at;
        }
        if (at == end) {
            return false;
        }
        word = at;
        while (at < end && *at != ' ' && *at != '\t') {
            ++at;
        }
        length = static_cast<size_t>(at - word);
        return true;
    }
};

bool isWord(const char* word, size_t length, const char* expected)
{
    return length == strlen(expected) && memcmp(word, expected, length) == 0;
}

// An unsigned number in `base` that is the whole of [at, end).
bool parseUnsigned(const char* at, const char* end, int base, unsigned long long& value)
{
    if (at == end) {
        return false;
    }
    value = 0;
    for (; at < end; ++at) {
        int digit;
        if (*at >= '0' && *at <= '9') {
            digit = *at - '0';
        } else if (base == 16 && *at >= 'a' && *at <= 'f') {
            digit = *at - 'a' + 10;
        } else if (base == 16 && *at >= 'A' && *at <= 'F') {
            digit = *at - 'A' + 10;
        } else {
            return false;
        }
        if (value > (~0ULL - static_cast<unsigned>(digit)) / static_cast<unsigned>(base)) {
            return false;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    return true;
}

// A pid as /proc/locks prints it: "-1" for a lock no process owns.
bool parsePid(const char* word, size_t length, pid_t& pid)
{
    const bool negative = length > 0 && word[0] == '-';
    unsigned long long value = 0;
    if (!parseUnsigned(word + (negative ? 1 : 0), word + length, 10, value) || value > 0x7fffffff) {
        return false;
    }
    pid = negative ? -static_cast<pid_t>(value) : static_cast<pid_t>(value);
    return true;
}

// Calls visit(line, length) for every line `fd` gives, without its newline,
// through a buffer of its own (no allocation: this runs while a lock is
// waited for). A line longer than the buffer is skipped. 0, or the errno of
// the read that failed.
template <typename Visit>
int forEachLine(int fd, Visit&& visit)
{
    char buffer[kLineBufferBytes];
    size_t kept = 0;
    bool skipping = false;  // inside a line too long for the buffer
    for (;;) {
        const ssize_t got = sys.read(fd, buffer + kept, sizeof buffer - kept);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            if (kept > 0 && !skipping) {
                visit(buffer, kept);
            }
            return 0;
        }
        const size_t filled = kept + static_cast<size_t>(got);
        size_t begin = 0;
        for (size_t i = kept; i < filled; ++i) {
            if (buffer[i] == '\n') {
                if (!skipping) {
                    visit(buffer + begin, i - begin);
                }
                skipping = false;
                begin = i + 1;
            }
        }
        if (begin == 0 && filled == sizeof buffer) {
            skipping = true;
            kept = 0;
        } else {
            memmove(buffer, buffer + begin, filled - begin);
            kept = filled - begin;
        }
    }
}

int openForReading(const char* path, int& fd)
{
    fd = sys.open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    return fd < 0 ? errno : 0;
}

// One line of /proc/locks, when it tells of an flock held (not waited for)
// on the file (major, minor, inode):
//   "1: FLOCK  ADVISORY  WRITE 1234 fe:00:131 0 EOF"
// A blocked waiter is printed after the lock it waits for, with "->" (more
// than one, indented, in a chain of waiters) before its type.
bool isHolderLine(const char* line, size_t length, unsigned long long major,
                  unsigned long long minor, unsigned long long inode, pid_t& pid)
{
    Words words{line, line + length};
    const char* word = nullptr;
    size_t size = 0;
    if (!words.next(word, size) || size < 2 || word[size - 1] != ':') {
        return false;
    }
    bool waiter = false;
    while (words.next(word, size) && isWord(word, size, "->")) {
        waiter = true;
    }
    if (waiter || !isWord(word, size, "FLOCK")) {
        return false;
    }
    // The lock's kind ("ADVISORY") and access ("WRITE", "READ").
    if (!words.next(word, size) || !words.next(word, size) || !words.next(word, size) ||
        !parsePid(word, size, pid) || !words.next(word, size)) {
        return false;
    }
    // "MAJ:MIN:INODE", the device numbers in hex.
    const char* end = word + size;
    const char* firstColon = static_cast<const char*>(memchr(word, ':', size));
    if (firstColon == nullptr) {
        return false;
    }
    const char* secondColon = static_cast<const char*>(
        memchr(firstColon + 1, ':', static_cast<size_t>(end - firstColon - 1)));
    unsigned long long lineMajor = 0;
    unsigned long long lineMinor = 0;
    unsigned long long lineInode = 0;
    return secondColon != nullptr && parseUnsigned(word, firstColon, 16, lineMajor) &&
           parseUnsigned(firstColon + 1, secondColon, 16, lineMinor) &&
           parseUnsigned(secondColon + 1, end, 10, lineInode) && lineMajor == major &&
           lineMinor == minor && lineInode == inode;
}

// The ids of a process, from its status file.
struct ProcessIds {
    unsigned long long uids[4] = {};
    unsigned long long gids[4] = {};
    bool haveUids = false;
    bool haveGids = false;
    bool haveGroups = false;
    bool inFileGroup = false;  // a supplementary group is the file's
    unsigned long long effectiveCapabilities = 0;
    unsigned long long permittedCapabilities = 0;
    bool haveCapabilities = false;
};

// The words after "Name:" of a status line, when the line is that one.
bool valuesOf(const char* line, size_t length, const char* name, Words& values)
{
    const size_t nameLength = strlen(name);
    if (length < nameLength || memcmp(line, name, nameLength) != 0) {
        return false;
    }
    values = Words{line + nameLength, line + length};
    return true;
}

bool parseFour(Words values, unsigned long long (&ids)[4])
{
    const char* word = nullptr;
    size_t size = 0;
    for (unsigned long long& id : ids) {
        if (!values.next(word, size) || !parseUnsigned(word, word + size, 10, id)) {
            return false;
        }
    }
    return true;
}

void readStatusLine(const char* line, size_t length, gid_t fileGroup, ProcessIds& ids)
{
    Words values{nullptr, nullptr};
    const char* word = nullptr;
    size_t size = 0;
    unsigned long long value = 0;
    if (valuesOf(line, length, "Uid:", values)) {
        ids.haveUids = parseFour(values, ids.uids);
    } else if (valuesOf(line, length, "Gid:", values)) {
        ids.haveGids = parseFour(values, ids.gids);
    } else if (valuesOf(line, length, "Groups:", values)) {
        ids.haveGroups = true;
        while (values.next(word, size)) {
            if (!parseUnsigned(word, word + size, 10, value)) {
                ids.haveGroups = false;
                return;
            }
            ids.inFileGroup = ids.inFileGroup || value == fileGroup;
        }
    } else if (valuesOf(line, length, "CapEff:", values)) {
        ids.haveCapabilities =
            values.next(word, size) && parseUnsigned(word, word + size, 16, value);
        ids.effectiveCapabilities = value;
    } else if (valuesOf(line, length, "CapPrm:", values)) {
        if (values.next(word, size) && parseUnsigned(word, word + size, 16, value)) {
            ids.permittedCapabilities = value;
        }
    }
}

// CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH (open whatever the mode) and
// CAP_FOWNER (give the file new bits), effective or to be made so.
constexpr unsigned long long kFileOverrideCapabilities = (1ULL << 1) | (1ULL << 2) | (1ULL << 3);

}  // namespace

FlockHolding flockHolding(dev_t device, ino_t inode, pid_t* holders, size_t capacity)
{
    FlockHolding holding;
    int fd = -1;
    if (const int error = openForReading(kLockTablePath, fd)) {
        holding.error = error;
        holding.tableUnreadable = true;
        return holding;
    }
    const unsigned long long fileMajor = major(device);
    const unsigned long long fileMinor = minor(device);
    const unsigned long long fileInode = inode;
    // The table is read in pieces, and a lock taken or freed elsewhere
    // between two reads shifts the lines: one line may be read twice. So
    // holders are counted as processes: a pid seen already adds none (also
    // a process that holds the file shared through two opens of it).
    pid_t seen[16];
    size_t seenCount = 0;
    const int error = forEachLine(fd, [&](const char* line, size_t length) {
        pid_t pid = 0;
        if (isHolderLine(line, length, fileMajor, fileMinor, fileInode, pid)) {
            if (std::find(seen, seen + seenCount, pid) != seen + seenCount) {
                return;
            }
            if (seenCount < sizeof seen / sizeof seen[0]) {
                seen[seenCount++] = pid;
            }
            if (holding.holders == 0) {
                holding.holder = pid;
            }
            if (holders != nullptr && holding.holders < capacity) {
                holders[holding.holders] = pid;
            }
            ++holding.holders;
        }
    });
    sys.close(fd);
    if (error != 0) {
        holding = FlockHolding();
        holding.error = error;
        holding.tableUnreadable = true;
        return holding;
    }
    holding.state = holding.holders > 0 ? FlockState::Held : FlockState::Free;
    return holding;
}

FlockHolding flockHolding(const char* path)
{
    struct stat info;
    if (sys.lstat(path, &info) != 0) {
        FlockHolding holding;
        if (errno == ENOENT) {
            holding.state = FlockState::Free;
        } else {
            holding.error = errno;
        }
        return holding;
    }
    return flockHolding(info.st_dev, info.st_ino);
}

ProcessAccess processAccessTo(pid_t pid, const struct stat& file)
{
    if (pid <= 0) {
        return ProcessAccess::CannotTell;
    }
    char path[40];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    int fd = -1;
    if (openForReading(path, fd) != 0) {
        return ProcessAccess::CannotTell;
    }
    ProcessIds ids;
    const int error = forEachLine(fd, [&](const char* line, size_t length) {
        readStatusLine(line, length, file.st_gid, ids);
    });
    sys.close(fd);
    if (error != 0 || !ids.haveUids || !ids.haveGids || !ids.haveGroups || !ids.haveCapabilities) {
        return ProcessAccess::CannotTell;
    }
    for (const unsigned long long uid : ids.uids) {
        if (uid == 0 || uid == file.st_uid) {
            return ProcessAccess::MayOpen;
        }
    }
    if (((ids.effectiveCapabilities | ids.permittedCapabilities) & kFileOverrideCapabilities) !=
        0) {
        return ProcessAccess::MayOpen;
    }
    if ((file.st_mode & S_IRWXG) != 0) {
        bool inGroup = ids.inFileGroup;
        for (const unsigned long long gid : ids.gids) {
            inGroup = inGroup || gid == file.st_gid;
        }
        if (inGroup) {
            return ProcessAccess::MayOpen;
        }
    }
    return (file.st_mode & S_IRWXO) != 0 ? ProcessAccess::MayOpen : ProcessAccess::MayNotOpen;
}

int processHasOpen(pid_t pid, dev_t device, ino_t inode)
{
    if (pid <= 0) {
        return -ESRCH;
    }
    char path[40];
    snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
    const int dirFd = sys.open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirFd < 0) {
        return -errno;
    }
    DIR* directory = sys.fdopendir(dirFd);
    if (directory == nullptr) {
        const int error = errno;
        sys.close(dirFd);
        return -error;
    }
    int found = 0;
    errno = 0;
    while (const dirent* entry = sys.readdir(directory)) {
        struct stat info;
        // The entry is a link to the open file: stat follows it.
        if (entry->d_name[0] != '.' && sys.fstatat(dirFd, entry->d_name, &info, 0) == 0 &&
            info.st_dev == device && info.st_ino == inode) {
            found = 1;
            break;
        }
        errno = 0;
    }
    const int error = found == 0 ? errno : 0;
    sys.closedir(directory);
    return error != 0 ? -error : found;
}

}  // namespace VELKIndexUtils::posix
