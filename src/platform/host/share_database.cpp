// SPDX-License-Identifier: MIT
// The share database of the host stand-in.
//
// Path: VELK_ROOT "/var/lib/velk/shares.db".
//
// Format: one share per line, three fields separated by single tabs:
//
//     <name> TAB <location> TAB <status>
//
//   name      the share name, not empty
//   location  the directory the share lives in, such as /vol1/photo, not empty
//   status    the status word in hexadecimal, 1 to 8 digits of either case and
//             no "0x"; stores write exactly 8 lower-case digits
//
// Lines end with "\n"; the last one may lack it. A line that does not have
// exactly three such fields (an empty line, a "\r" before the "\n", a status
// that is not hexadecimal or too long, an empty name or location) or that
// holds a NUL byte (a C string could not carry its name) is skipped
// by every reader, and so is a line whose name an earlier line already holds:
// the first line of a name wins. A store rewrites only the line of the share
// it changes and copies every other line, skipped ones included, as it was.
// Names and locations holding a tab or a newline cannot be stored.
//
// Stores are atomic and durable: under an exclusive flock on
// VELK_ROOT "/var/lib/velk/shares.db.lock" the new content is written to
// VELK_ROOT "/var/lib/velk/shares.db.tmp", synced, renamed over the database
// and the directory synced. Readers take no lock: they see either the old or
// the new file, never a mix. Every write, the sync and the close are checked;
// a store that fails leaves the database as it was and no temporary file
// of its own.
//
// Links are never followed where a store writes: whatever an interrupted
// store left at the temporary path (a file, a link, a FIFO) is removed and
// the file created anew, exclusively and without following links, and a link
// at the lock's path makes the store fail (ELOOP). Something that cannot be
// removed there (a directory) makes the store fail with the unlink's error.
#include "platform/host/share_database.h"

#include "velk_build_config.h"

#include <cerrno>
#include <cstdio>
#include <unordered_set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/directory_sync.h"
#include "posix/read_all.h"
#include "posix/write_all.h"

namespace velkhost {

namespace {

constexpr const char kDatabaseDir[] = VELK_ROOT "/var/lib/velk";
constexpr const char kDatabaseFile[] = VELK_ROOT "/var/lib/velk/shares.db";
constexpr const char kDatabaseTempFile[] = VELK_ROOT "/var/lib/velk/shares.db.tmp";
constexpr const char kDatabaseLockFile[] = VELK_ROOT "/var/lib/velk/shares.db.lock";

constexpr int kTempOpenFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// A link planted at the lock's path is refused, not followed.
constexpr int kLockOpenFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kDatabaseMode = 0644;

constexpr size_t kMaxStatusDigits = 8;

// ---- Lines -------------------------------------------------------------

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

int hexDigitValue(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

bool parseStatus(const std::string& text, uint32_t& status)
{
    if (text.empty() || text.size() > kMaxStatusDigits) {
        return false;
    }
    uint32_t value = 0;
    for (char digit : text) {
        const int digitValue = hexDigitValue(digit);
        if (digitValue < 0) {
            return false;
        }
        value = value << 4 | static_cast<uint32_t>(digitValue);
    }
    status = value;
    return true;
}

bool parseLine(const std::string& line, StoredShare& share)
{
    const size_t firstTab = line.find('\t');
    if (firstTab == std::string::npos || line.find('\0') != std::string::npos) {
        return false;
    }
    const size_t secondTab = line.find('\t', firstTab + 1);
    if (secondTab == std::string::npos || line.find('\t', secondTab + 1) != std::string::npos) {
        return false;
    }
    share.name = line.substr(0, firstTab);
    share.location = line.substr(firstTab + 1, secondTab - firstTab - 1);
    return !share.name.empty() && !share.location.empty() &&
           parseStatus(line.substr(secondTab + 1), share.status);
}

std::string formatLine(const StoredShare& share)
{
    char status[16];
    snprintf(status, sizeof status, "%08x", static_cast<unsigned>(share.status));
    return share.name + '\t' + share.location + '\t' + status;
}

bool fitsInField(const std::string& text)
{
    return !text.empty() && text.find_first_of("\t\n") == std::string::npos;
}

// ---- Files -------------------------------------------------------------

int readWholeFile(const char* path, std::string& text)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    text.clear();
    const int error = VELKIndexUtils::posix::appendAll(fd, text);
    close(fd);
    return error;
}

// Creates the temporary file afresh. A leftover of an interrupted store is
// removed first (a link there is removed, not followed); the exclusive,
// non-following open then only succeeds on a file that this store created.
int createTempFile(int& fd)
{
    if (unlink(kDatabaseTempFile) != 0 && errno != ENOENT) {
        return errno;
    }
    fd = open(kDatabaseTempFile, kTempOpenFlags, kDatabaseMode);
    return fd < 0 ? errno : 0;
}

int writeSyncedTempFile(const std::string& text)
{
    int fd = -1;
    if (const int error = createTempFile(fd)) {
        return error;
    }
    int error = VELKIndexUtils::posix::writeAll(fd, text.data(), text.size());
    if (error == 0 && fsync(fd) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(kDatabaseTempFile);
    }
    return error;
}

int replaceFileAtomically(const std::string& text)
{
    if (const int error = writeSyncedTempFile(text)) {
        return error;
    }
    if (rename(kDatabaseTempFile, kDatabaseFile) != 0) {
        const int error = errno;
        unlink(kDatabaseTempFile);
        return error;
    }
    // The rename is already visible; a directory that cannot be synced does
    // not undo it, so its failure is not reported.
    VELKIndexUtils::posix::syncDirectory(kDatabaseDir);
    return 0;
}

// Orders stores, whether they come from threads or from processes.
class StoreLock {
public:
    StoreLock() : fd_(open(kDatabaseLockFile, kLockOpenFlags, kDatabaseMode))
    {
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                return;
            }
        }
    }
    ~StoreLock()
    {
        if (fd_ >= 0) {
            close(fd_);  // releases the lock
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// Index of the line that holds the share of this name, or npos.
size_t lineOfShare(const std::vector<std::string>& lines, const std::string& name)
{
    StoredShare share;
    for (size_t index = 0; index < lines.size(); ++index) {
        if (parseLine(lines[index], share) && share.name == name) {
            return index;
        }
    }
    return std::string::npos;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace

int loadShares(std::vector<StoredShare>& shares)
{
    std::string text;
    if (const int error = readWholeFile(kDatabaseFile, text)) {
        return error;
    }
    shares.clear();
    std::unordered_set<std::string> names;
    StoredShare share;
    for (const std::string& line : splitLines(text)) {
        if (parseLine(line, share) && names.insert(share.name).second) {
            shares.push_back(share);
        }
    }
    return 0;
}

int findShare(const std::string& name, StoredShare& share)
{
    std::string text;
    if (const int error = readWholeFile(kDatabaseFile, text)) {
        return error;
    }
    const std::vector<std::string> lines = splitLines(text);
    const size_t index = lineOfShare(lines, name);
    if (index == std::string::npos) {
        return ENOENT;
    }
    parseLine(lines[index], share);
    return 0;
}

int storeShare(const StoredShare& changed)
{
    if (!fitsInField(changed.name) || !fitsInField(changed.location)) {
        return EINVAL;
    }
    StoreLock lock;
    if (lock.error() != 0) {
        return lock.error();
    }
    std::string text;
    if (const int error = readWholeFile(kDatabaseFile, text)) {
        return error;
    }
    std::vector<std::string> lines = splitLines(text);
    const size_t index = lineOfShare(lines, changed.name);
    if (index == std::string::npos) {
        return ENOENT;
    }
    lines[index] = formatLine(changed);
    return replaceFileAtomically(joinLines(lines));
}

}  // namespace velkhost
