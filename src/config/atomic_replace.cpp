// SPDX-License-Identifier: MIT
#include "config/atomic_replace.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include "log/system_log.h"
#include "posix/directory_sync.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

namespace {

// The kernel's own limit on links followed in one path.
constexpr int kMaxLinkHops = 40;
// Not world-writable: the file steers a root daemon.
constexpr mode_t kNewFileMode = 0644;

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The file a path finally names: the path itself, or the end of its chain of
// symbolic links (which need not exist yet).
struct Target {
    std::string path;
    bool exists = false;
    struct stat attributes {};
};

int readLinkTarget(const std::string& link, std::string& target)
{
    char buffer[PATH_MAX];
    const ssize_t length = posix::sys.readlink(link.c_str(), buffer, sizeof buffer);
    if (length < 0) {
        return errno;
    }
    if (static_cast<size_t>(length) >= sizeof buffer) {
        return ENAMETOOLONG;
    }
    target.assign(buffer, static_cast<size_t>(length));
    if (target.empty()) {
        return ENOENT;
    }
    if (target[0] != '/') {
        target = directoryOf(link) + "/" + target;
    }
    return 0;
}

int resolveTarget(const char* path, Links links, Target& target)
{
    target.path = path;
    for (int hops = 0;; ++hops) {
        struct stat info;
        if (posix::sys.lstat(target.path.c_str(), &info) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        if (S_ISREG(info.st_mode)) {
            target.exists = true;
            target.attributes = info;
            return 0;
        }
        if (S_ISLNK(info.st_mode) && links == Links::NeverFollow) {
            return 0;  // replaced as a new file: the rename takes the link's place
        }
        if (!S_ISLNK(info.st_mode)) {
            return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        }
        if (hops == kMaxLinkHops) {
            return ELOOP;
        }
        std::string next;
        if (const int error = readLinkTarget(target.path, next)) {
            return error;
        }
        target.path = std::move(next);
    }
}

// Makes a rename or an unlink in `directory` durable. A failure is logged
// under the directory's own name and returned; the change it follows is in
// place already and every reader sees it, so it is not undone.
int syncDirectory(const char* directory)
{
    const posix::DirectorySync sync = posix::syncDirectory(directory);
    if (sync.openError != 0) {
        VELK_LOG(kConfOpenFailed, directory, kDirectorySyncOpenFlags, strerror(sync.openError));
    } else if (sync.syncError != 0) {
        VELK_LOG(kConfWriteFailed, directory, strerror(sync.syncError));
    }
    return sync.error();
}

// Mode, owner and group of the file the new one replaces, or 0644 for a new
// file: fchmod, because the mode given to open is cut by the umask.
int giveAttributes(int fd, const Target& target)
{
    const mode_t mode = target.exists ? (target.attributes.st_mode & 07777) : kNewFileMode;
    if (posix::sys.fchmod(fd, mode) != 0) {
        return errno;
    }
    if (target.exists &&
        (target.attributes.st_uid != geteuid() || target.attributes.st_gid != getegid())) {
        if (posix::sys.fchown(fd, target.attributes.st_uid, target.attributes.st_gid) != 0) {
            return errno;
        }
    }
    return 0;
}

// Owns the temporary file until it is renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile()
    {
        closeFile();
        if (!kept_) {
            posix::sys.unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // A leftover of an interrupted write, or a planted link, is removed
    // first; O_EXCL|O_NOFOLLOW then never follows one planted in between.
    bool create()
    {
        posix::sys.unlink(path_.c_str());
        fd_ = posix::sys.open(path_.c_str(), kTempOpenFlags, kNewFileMode);
        if (fd_ < 0) {
            VELK_LOG(kConfOpenFailed, path_.c_str(), kTempOpenFlags, strerror(errno));
            return false;
        }
        return true;
    }
    int fd() const { return fd_; }
    int closeFile()
    {
        const int result = fd_ >= 0 && posix::sys.close(fd_) != 0 ? errno : 0;
        fd_ = -1;
        return result;
    }
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

int writeContent(int fd, const ContentWriter& write)
{
    try {
        return write(fd);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (const Json::Exception&) {
        return ENOMEM;  // jsoncpp's way of saying that a buffer could not be had
    } catch (const std::exception&) {
        return EIO;
    }
}

int writeSynced(TemporaryFile& temp, const Target& target, const ContentWriter& write)
{
    if (const int error = writeContent(temp.fd(), write)) {
        return error;
    }
    if (const int error = giveAttributes(temp.fd(), target)) {
        return error;
    }
    if (posix::sys.fsync(temp.fd()) != 0) {
        return errno;
    }
    return temp.closeFile();
}

}  // namespace

ReplaceOutcome replaceFileReporting(const char* path, const ContentWriter& write, Links links)
{
    Target target;
    if (const int error = resolveTarget(path, links, target)) {
        VELK_LOG(kConfOpenFailed, path, kTempOpenFlags, strerror(error));
        return ReplaceOutcome::NotReplaced;
    }
    TemporaryFile temp(target.path + ".tmp");
    // Made now: nothing may allocate, and so fail, once the new file is in
    // place.
    const std::string directory = directoryOf(target.path);
    if (!temp.create()) {
        return ReplaceOutcome::NotReplaced;
    }
    int error = writeSynced(temp, target, write);
    if (error == 0 && posix::sys.rename(temp.path().c_str(), target.path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        VELK_LOG(kConfWriteFailed, path, strerror(error));
        return ReplaceOutcome::NotReplaced;
    }
    temp.keep();
    return syncDirectory(directory.c_str()) == 0 ? ReplaceOutcome::Replaced
                                                 : ReplaceOutcome::ReplacedNotDurable;
}

int replaceFile(const char* path, const ContentWriter& write, Links links)
{
    return replaceFileReporting(path, write, links) == ReplaceOutcome::NotReplaced ? -1 : 0;
}

int temporaryFileOf(const char* path, Links links, std::string& temp)
{
    Target target;
    if (const int error = resolveTarget(path, links, target)) {
        return error;
    }
    temp = target.path + ".tmp";
    return 0;
}

int removeLeftoverTemporaryFile(const char* path, Links links)
{
    std::string temp;
    if (const int error = temporaryFileOf(path, links, temp)) {
        if (error == ENOTDIR) {
            return 0;
        }
        // Where the temporary file would be cannot be told: about `path`.
        VELK_LOG(kRemoveFailed, path, strerror(error));
        return error;
    }
    if (posix::sys.unlink(temp.c_str()) == 0 || errno == ENOENT) {
        return 0;
    }
    const int error = errno;
    VELK_LOG(kRemoveFailed, temp.c_str(), strerror(error));
    return error;
}

int replaceAccessError(const char* path)
{
    Target target;
    if (const int error = resolveTarget(path, Links::Follow, target)) {
        return error;
    }
    const std::string directory = directoryOf(target.path);
    return posix::sys.faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0
                                                                                           : errno;
}

int syncDirectoryOf(const char* path)
{
    // Without allocating: this runs after a change that must not be reported
    // as failed for want of memory.
    char directory[PATH_MAX];
    const char* slash = strrchr(path, '/');
    const size_t length =
        slash == nullptr ? 0 : (slash == path ? 1 : static_cast<size_t>(slash - path));
    if (length == 0 || length >= sizeof directory) {
        return 0;
    }
    memcpy(directory, path, length);
    directory[length] = '\0';
    return syncDirectory(directory);
}

int removeFile(const char* path)
{
    Target target;
    if (const int error = resolveTarget(path, Links::Follow, target)) {
        return error == ENOTDIR ? 0 : error;
    }
    if (!target.exists) {
        return 0;
    }
    const std::string directory = directoryOf(target.path);
    if (posix::sys.unlink(target.path.c_str()) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    // Gone for every reader: a directory that cannot be synced is logged
    // and the file still counts as removed.
    syncDirectory(directory.c_str());
    return 0;
}

}  // namespace VELKIndexUtils
