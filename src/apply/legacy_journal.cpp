// SPDX-License-Identifier: MIT
#include "apply/legacy_journal.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "apply/owed_file.h"
#include "posix/place_look.h"
#include "config/fixed_paths.h"
#include "json/reader_rules.h"
#include "log/system_log.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

namespace {

// Turns a journal into entries of the queue in memory. queueLegacyJournal reads the file, has
// parseJournal check its whole shape, and only then adds paths, so a journal with one bad section
// adds no folders. The position of a name in this table is cast to an OwedSection, so both must
// keep the same order. Removing the journal is a separate call, for use once the queue is stored.
constexpr const char* kSections[kOwedSectionCount] = {"deleted", "added", "updated"};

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
    if (!json::readByRules(text, json::JsonRules::Queue, journal) || !journal.isObject()) {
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

namespace {

// What becomes of a journal whose text makes no sense: moved aside for a
// person to look at (an apply or a recovery), or only told (a look that must
// change nothing).
enum class Senseless { SetAside, OnlyTell };

// Adds what the journal read into `file` owes to `queue`.
JournalRead queueJournalText(const OwedFileText& file, OwedQueue& queue, Senseless senseless)
{
    JournalRead read;
    read.state = file.state;
    read.error = file.error;
    read.foldersKnown = file.state != OwedFileState::SetAside;
    if (file.state != OwedFileState::Read) {
        return read;
    }
    const Json::Value journal = parseJournal(file.text);
    queue.addBits();
    if (journal.isNull()) {
        // What it owed cannot be told: it is kept aside for a person to
        // look at, and only the bits, which every journal owes, are done.
        if (senseless == Senseless::SetAside &&
            setOwedFileAside(paths::kJournalFile, paths::kJournalSetAsideFile,
                             "does not read as a journal")
                .empty()) {
            const OwedFileText stuck = stuckInPlace();
            read.state = stuck.state;
            read.error = stuck.error;
            return read;
        }
        read.state = OwedFileState::SetAside;
        read.foldersKnown = false;
        return read;
    }
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        for (const Json::Value& path : journal[kSections[section]]) {
            if (!path.asString().empty()) {
                queue.add(path.asString(), static_cast<OwedSection>(section));
            }
        }
    }
    return read;
}

}  // namespace

JournalRead queueLegacyJournal(OwedQueue& queue)
{
    return queueJournalText(readOwedFile(paths::kJournalFile, paths::kJournalSetAsideFile), queue,
                            Senseless::SetAside);
}

JournalRead foreseeLegacyJournal(OwedQueue& queue)
{
    return queueJournalText(lookAtOwedFile(paths::kJournalFile), queue, Senseless::OnlyTell);
}

OwedFileText lookAtLegacyJournal()
{
    OwedFileText file = lookAtOwedFile(paths::kJournalFile);
    if (file.state == OwedFileState::Read && parseJournal(file.text).isNull()) {
        file.state = OwedFileState::SetAside;
        file.whyAside = "does not read as a journal";
    }
    return file;
}

bool legacyJournalPresent()
{
    return posix::lookAtPlace(paths::kJournalFile).presence != posix::Presence::Absent;
}

int removeLegacyJournal()
{
    if (posix::sys.unlink(paths::kJournalFile) != 0 && errno != ENOENT) {
        VELK_LOG(kRemoveFailed, paths::kJournalFile, strerror(errno));
        return -1;
    }
    return 0;
}

}  // namespace VELKIndexUtils
