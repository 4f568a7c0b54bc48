// SPDX-License-Identifier: MIT
#include "apply/owed_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "config/conf_file_reader.h"
#include "log/system_log.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

namespace {

// Reads a record file whole, or sorts the reason it cannot be read into absent, not a record, or
// unreadable for now. lookAtOwedFile does the sorting and has no side effects; readOwedFile acts
// on its answer by moving the file or logging. The size and type are tested both before and after
// the read, because the file can change in between.
OwedFileText notARecord(const char* why)
{
    OwedFileText file;
    file.state = OwedFileState::SetAside;
    file.whyAside = why;
    return file;
}

OwedFileText unreadable(int error)
{
    OwedFileText file;
    file.state = OwedFileState::Unreadable;
    file.error = error;
    return file;
}

}  // namespace

OwedFileText stuckInPlace()
{
    return unreadable(errno != 0 ? errno : EIO);
}

namespace {

// ---- The names of the files set aside ------------------------------------

constexpr char kStampFormat[] = "%Y%m%dT%H%M%SZ";
constexpr size_t kStampLength = 16;  // YYYYMMDDTHHMMSSZ
// The number stays far below the largest unsigned long of a 32-bit system.
constexpr size_t kNumberDigitsMost = 9;
constexpr unsigned long kNumberLimit = 1000000000;
// Names tried after the first when one is taken: each taken one is
// something no listing showed, planted or made in a race.
constexpr int kTakenNamesTried = 100;

// The folder of a fixed set-aside name and its last part.
struct AsideKind {
    std::string folder;
    std::string name;
};

AsideKind kindOf(const char* asidePath)
{
    const char* slash = std::strrchr(asidePath, '/');
    if (slash == nullptr) {
        return {".", asidePath};
    }
    return {std::string(asidePath, slash == asidePath ? 1 : slash - asidePath), slash + 1};
}

// One file set aside, as its name tells it: its time and number; the fixed
// name has neither, and is older than any named one.
struct AsideName {
    std::string stamp;
    unsigned long number = 0;
    std::string entry;  // the name in the folder

    bool operator<(const AsideName& other) const
    {
        return std::tie(stamp, number) < std::tie(other.stamp, other.number);
    }
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isStamp(std::string_view text)
{
    if (text.size() != kStampLength) {
        return false;
    }
    for (size_t i = 0; i < kStampLength; ++i) {
        const bool fits = i == 8 ? text[i] == 'T' : i == 15 ? text[i] == 'Z' : isDigit(text[i]);
        if (!fits) {
            return false;
        }
    }
    return true;
}

// `entry`, a name in the folder, as one of the kind whose fixed name is
// `fixed`: that name, or that name "." time "." number, the number without
// a leading 0. Nothing else, so that no file of another shape is ever taken
// for one set aside, and removed.
std::optional<AsideName> asideNameOf(std::string_view entry, std::string_view fixed)
{
    if (entry == fixed) {
        return AsideName{"", 0, std::string(entry)};
    }
    if (entry.size() <= fixed.size() || entry.substr(0, fixed.size()) != fixed ||
        entry[fixed.size()] != '.') {
        return std::nullopt;
    }
    const std::string_view rest = entry.substr(fixed.size() + 1);
    if (rest.size() < kStampLength + 2 || !isStamp(rest.substr(0, kStampLength)) ||
        rest[kStampLength] != '.') {
        return std::nullopt;
    }
    const std::string_view digits = rest.substr(kStampLength + 1);
    if (digits.size() > kNumberDigitsMost || digits[0] == '0') {
        return std::nullopt;
    }
    unsigned long number = 0;
    for (const char digit : digits) {
        if (!isDigit(digit)) {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned long>(digit - '0');
    }
    return AsideName{std::string(rest.substr(0, kStampLength)), number, std::string(entry)};
}

struct FolderCloser {
    void operator()(DIR* folder) const { posix::sys.closedir(folder); }
};

// The files of the kind, oldest first, into `names`; 0, or the errno of a
// folder that cannot be read (and `names` empty).
int listAsideNames(const AsideKind& kind, std::vector<AsideName>& names)
{
    const std::unique_ptr<DIR, FolderCloser> folder(posix::sys.opendir(kind.folder.c_str()));
    if (!folder) {
        return errno;
    }
    for (;;) {
        errno = 0;
        const dirent* item = posix::sys.readdir(folder.get());
        if (item == nullptr) {
            break;
        }
        if (std::optional<AsideName> name = asideNameOf(item->d_name, kind.name)) {
            names.push_back(std::move(*name));
        }
    }
    if (const int error = errno) {
        names.clear();
        return error;
    }
    std::sort(names.begin(), names.end());
    return 0;
}

// The time now, in UTC; "" when it has no four-digit year.
std::string stampNow()
{
    const time_t now = time(nullptr);
    struct tm utc;
    char text[kStampLength + 1];
    if (gmtime_r(&now, &utc) == nullptr || strftime(text, sizeof text, kStampFormat, &utc) == 0 ||
        !isStamp(text)) {
        return std::string();
    }
    return text;
}

// The name the next file set aside gets: after the newest of `names`, even
// when the clock is behind that one's time (a device that booted before its
// clock was set), so that the names keep the order in which the files were
// set aside.
AsideName nextAsideName(const std::vector<AsideName>& names)
{
    AsideName next{stampNow(), 1, ""};
    if (next.stamp.empty()) {
        next.stamp = "00000000T000000Z";
    }
    if (!names.empty() && !(names.back().stamp < next.stamp)) {
        next.stamp = names.back().stamp;
        next.number = names.back().number + 1;
    }
    return next;
}

// Renames `from` to `to` unless something is at `to` (then EEXIST); 0, or
// the errno.
int renameNoReplace(const char* from, const char* to)
{
    if (posix::sys.renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return errno;
    }
    // A kernel or file system without the flag. A hard link never replaces
    // either, and a link at the old name is not followed.
    if (posix::sys.link(from, to) == 0) {
        if (posix::sys.unlink(from) == 0) {
            return 0;
        }
        const int error = errno;
        posix::sys.unlink(to);
        return error;
    }
    if (errno != EPERM) {
        return errno;
    }
    // A folder, or a file system without hard links: renamed once the name
    // is seen to be free. The caller holds the apply lock, under which alone
    // files are set aside.
    struct stat info;
    if (posix::sys.lstat(to, &info) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return posix::sys.rename(from, to) == 0 ? 0 : errno;
}

// Removes the oldest of `names` (listed before one more was set aside), so
// that with that one no more than kSetAsideFilesKept are left.
void removeOldest(const AsideKind& kind, const std::vector<AsideName>& names)
{
    const size_t others = kSetAsideFilesKept - 1;
    for (size_t i = 0; i + others < names.size(); ++i) {
        const std::string old = kind.folder + "/" + names[i].entry;
        // remove(): a folder set aside goes as well, when it is empty.
        if (posix::sys.remove(old.c_str()) == 0) {
            VELK_LOG(kSetAsideFileRemoved, old.c_str(), static_cast<int>(kSetAsideFilesKept));
        } else if (errno != ENOENT) {
            VELK_LOG(kRemoveFailed, old.c_str(), strerror(errno));
        }
    }
}

}  // namespace

OwedFileText lookAtOwedFile(const char* path)
{
    struct stat info;
    if (posix::sys.lstat(path, &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? OwedFileText() : unreadable(errno);
    }
    // A link is never followed: the record is ours alone.
    if (!S_ISREG(info.st_mode)) {
        return notARecord("not a regular file");
    }
    if (info.st_size > kOwedFileLimitBytes) {
        return notARecord("too large");
    }
    OwedFileText file;
    if (const int error = readRegularFile(path, file.text)) {
        if (error == ENOENT) {
            return OwedFileText();
        }
        return error == EINVAL || error == EISDIR ? notARecord("not a regular file")
                                                  : unreadable(error);
    }
    if (file.text.size() > static_cast<size_t>(kOwedFileLimitBytes)) {
        return notARecord("too large");
    }
    file.state = OwedFileState::Read;
    return file;
}

OwedFileText readOwedFile(const char* path, const char* asidePath)
{
    OwedFileText file = lookAtOwedFile(path);
    if (file.state == OwedFileState::SetAside) {
        if (setOwedFileAside(path, asidePath, file.whyAside).empty()) {
            return stuckInPlace();
        }
    } else if (file.state == OwedFileState::Unreadable) {
        VELK_LOG(kConfOpenFailed, path, kReadOpenFlags, strerror(file.error));
    }
    return file;
}

std::string setOwedFileAside(const char* path, const char* asidePath, const char* why)
{
    const AsideKind kind = kindOf(asidePath);
    std::vector<AsideName> names;
    // A folder that cannot be listed still takes a new name: one taken is
    // never overwritten, whatever the listing showed.
    const bool listed = listAsideNames(kind, names) == 0;
    AsideName next = nextAsideName(names);
    std::string target;
    int error = EEXIST;
    for (int tried = 0; error == EEXIST && tried <= kTakenNamesTried && next.number < kNumberLimit;
         ++tried) {
        target = std::string(asidePath) + "." + next.stamp + "." + std::to_string(next.number);
        error = renameNoReplace(path, target.c_str());
        ++next.number;
    }
    if (error != 0) {
        VELK_LOG(kRemoveFailed, path, strerror(error));
        errno = error;
        return std::string();
    }
    VELK_LOG(kOwedFileSetAside, path, why, target.c_str());
    if (listed) {
        removeOldest(kind, names);
    }
    return target;
}

SetAsideFiles setAsideFilesOf(const char* asidePath)
{
    const AsideKind kind = kindOf(asidePath);
    SetAsideFiles files;
    files.folder = kind.folder;
    std::vector<AsideName> names;
    files.error = listAsideNames(kind, names);
    if (files.error == ENOENT || files.error == ENOTDIR) {
        files.error = 0;  // no folder: nothing was set aside there
    }
    for (const AsideName& name : names) {
        files.paths.push_back(kind.folder + "/" + name.entry);
    }
    return files;
}

}  // namespace VELKIndexUtils
