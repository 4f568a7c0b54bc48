#include "apply/legacy_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "config/conf_file_reader.h"
#include "config/fixed_paths.h"
#include "config/json_nesting.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

namespace {

constexpr const char* kSections[kOwedSectionCount] = {"deleted", "added", "updated"};

JournalRead setAside(const char* why)
{
    if (rename(paths::kJournalFile, paths::kJournalSetAsideFile) != 0) {
        VELK_LOG(kRemoveFailed, paths::kJournalFile, strerror(errno));
    } else {
        VELK_LOG(kOwedFileSetAside, paths::kJournalFile, why, paths::kJournalSetAsideFile);
    }
    JournalRead read;
    read.state = JournalState::SetAside;
    return read;
}

JournalRead unreadable(int error)
{
    VELK_LOG(kConfOpenFailed, paths::kJournalFile, kReadOpenFlags, strerror(error));
    JournalRead read;
    read.state = JournalState::Unreadable;
    read.error = error;
    return read;
}

bool isPathList(const Json::Value& list)
{
    if (!list.isArray()) {
        return false;
    }
    for (const Json::Value& path : list) {
        if (!path.isString()) {
            return false;
        }
    }
    return true;
}

// The journal's value, or null when its text makes no sense.
Json::Value parseJournal(const std::string& text)
{
    Json::Value journal;
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &journal, nullptr) ||
            !journal.isObject()) {
            return Json::Value();
        }
    } catch (const Json::Exception&) {
        rethrowUnlessNestingLimit(text);
        return Json::Value();
    }
    for (const char* section : kSections) {
        if (!isPathList(journal[section])) {
            return Json::Value();
        }
    }
    return journal;
}

}  // namespace

JournalRead queueLegacyJournal(OwedQueue& queue)
{
    struct stat info;
    if (lstat(paths::kJournalFile, &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? JournalRead() : unreadable(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return setAside("not a regular file");
    }
    if (info.st_size > kOwedQueueLimitBytes) {
        return setAside("too large");
    }
    std::string text;
    if (const int error = readRegularFile(paths::kJournalFile, text)) {
        if (error == ENOENT) {
            return JournalRead();
        }
        return error == EINVAL || error == EISDIR ? setAside("not a regular file")
                                                  : unreadable(error);
    }
    JournalRead read;
    read.state = JournalState::Queued;
    const Json::Value journal = parseJournal(text);
    read.foldersKnown = !journal.isNull();
    for (size_t section = 0; section < kOwedSectionCount && read.foldersKnown; ++section) {
        for (const Json::Value& path : journal[kSections[section]]) {
            if (!path.asString().empty()) {
                queue.add(path.asString(), static_cast<OwedSection>(section));
            }
        }
    }
    queue.bits = true;
    return read;
}

bool legacyJournalPresent()
{
    struct stat info;
    return lstat(paths::kJournalFile, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

int removeLegacyJournal()
{
    if (unlink(paths::kJournalFile) != 0 && errno != ENOENT) {
        VELK_LOG(kRemoveFailed, paths::kJournalFile, strerror(errno));
        return -1;
    }
    return 0;
}

}  // namespace VELKIndexUtils
