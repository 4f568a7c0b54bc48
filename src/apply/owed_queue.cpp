// SPDX-License-Identifier: MIT
#include "apply/owed_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include "apply/folder_list.h"
#include "apply/owed_file.h"
#include "apply/retry_schedule.h"
#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "config/fd_output.h"
#include "config/file_lock.h"
#include "config/fixed_paths.h"
#include "json/reader_rules.h"
#include "json/styled_writer.h"
#include "log/system_log.h"
#include "path/entry_path.h"
#include "posix/process_table.h"
#include "posix/read_all.h"
#include "posix/regular_file.h"
#include "posix/system_calls.h"
#include "posix/write_all.h"

namespace VELKIndexUtils {

namespace {

constexpr const char* kSectionNames[kOwedSectionCount] = {"deleted", "added", "updated"};
constexpr const char kBitsStep[] = "bits";
constexpr const char kStepRecord[] = "step";
constexpr const char kWorkerRecord[] = "worker";
constexpr const char kRunRecord[] = "run";
constexpr const char kFinishedRecord[] = "finished";
constexpr const char kTriedRecord[] = "tried";
// Written by an earlier release: a step done, named by its place.
constexpr const char kDoneRecord[] = "done";
constexpr int kFormatVersion = 1;
// How much of a step line that does not read is quoted in the log.
constexpr size_t kQuotedLineBytes = 200;

// One line of the file: a value, or nothing for a line that does not read.
// Memory running out is thrown on: the queue is not to be taken for damaged
// then.
class LineReader {
public:
    bool read(const char* begin, const char* end, Json::Value& value) const
    {
        return reader_.read(std::string_view(begin, static_cast<size_t>(end - begin)), value);
    }

private:
    json::RuleReader reader_{json::JsonRules::Queue};
};

bool isCount(const Json::Value& value)
{
    return value.isUInt64();
}

// An integer of the file, clamped into [low, high]: no value written there,
// however large, can overflow what it is read into.
template <typename T>
bool clampedInteger(const Json::Value& value, T low, T high, T& out)
{
    if (value.isInt64()) {
        const Json::Int64 read = value.asInt64();
        out = read < static_cast<Json::Int64>(low)    ? low
              : read > static_cast<Json::Int64>(high) ? high
                                                      : static_cast<T>(read);
        return true;
    }
    if (value.isUInt64()) {
        out = high;  // beyond every Int64, so beyond `high`
        return true;
    }
    return false;
}

bool timeOf(const Json::Value& value, time_t& out)
{
    return clampedInteger<time_t>(value, 0, std::numeric_limits<time_t>::max(), out);
}

bool pidOf(const Json::Value& value, pid_t& out)
{
    return clampedInteger<pid_t>(value, 0, std::numeric_limits<pid_t>::max(), out);
}

// Where each step of the file is while it is read: its place, and by id.
class StepIndex {
public:
    void addPair(OwedQueue& queue, size_t section)
    {
        places_.push_back({section, queue.sections[section].size() - 1});
    }
    void addBits() { places_.push_back({kBitsPlace, 0}); }

    // The step at `place` of the file, to set its id and schedule.
    bool at(OwedQueue& queue, size_t place, OwedPair*& pair, bool& isBits) const
    {
        if (place >= places_.size()) {
            return false;
        }
        const Place& where = places_[place];
        isBits = where.section == kBitsPlace;
        pair = isBits ? nullptr : &queue.sections[where.section][where.index];
        return true;
    }
    size_t size() const { return places_.size(); }

private:
    static constexpr size_t kBitsPlace = kOwedSectionCount;
    struct Place {
        size_t section;
        size_t index;
    };
    std::vector<Place> places_;
};

// A step line: ["bits"] or [section, path, failed tries].
bool readStep(const Json::Value& line, size_t step, OwedQueue& queue, StepIndex& index)
{
    if (!line.isArray() || line.empty() || !line[0].isString()) {
        return false;
    }
    const std::string kind = line[0].asString();
    if (kind == kBitsStep && line.size() == 1) {
        if (queue.bits) {
            return false;  // one bit step a file
        }
        queue.bits = true;
        queue.bitsStep = step;
        index.addBits();
        return true;
    }
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        int attempts = 0;
        if (kind == kSectionNames[section] && line.size() == 3 && line[1].isString() &&
            clampedInteger(line[2], 0, kMostCountedTries, attempts)) {
            OwedPair pair;
            pair.path = line[1].asString();
            pair.attempts = attempts;
            pair.step = step;
            queue.sections[section].push_back(std::move(pair));
            index.addPair(queue, section);
            return true;
        }
    }
    return false;
}

// ["step", place, id, last try, first failure, queued by]
void applyStepRecord(const Json::Value& record, OwedQueue& queue, const StepIndex& index)
{
    OwedPair* pair = nullptr;
    bool isBits = false;
    if (record.size() != 6 || !isCount(record[1]) || !isCount(record[2]) ||
        record[2].asUInt64() == 0 ||
        !index.at(queue, static_cast<size_t>(record[1].asUInt64()), pair, isBits)) {
        return;
    }
    const StepId id = record[2].asUInt64();
    pid_t queuedBy = 0;
    pidOf(record[5], queuedBy);
    if (isBits) {
        queue.bitsId = id;
        queue.bitsQueuedBy = queuedBy;
        return;
    }
    pair->id = id;
    pair->queuedBy = queuedBy;
    timeOf(record[3], pair->lastTry);
    timeOf(record[4], pair->firstFailure);
}

// Marks the step with this id done.
void markDone(OwedQueue& queue, StepId id)
{
    if (queue.bits && queue.bitsId == id) {
        queue.bits = false;
    } else if (OwedPair* pair = queue.pairWithId(id)) {
        pair->done = true;
    }
    if (queue.lastRun && queue.lastRun->id == id) {
        queue.lastRun->finished = true;
    }
}

// ["run", place, option, pid, time, process start, id]; an earlier release
// wrote the first five.
void applyRunRecord(const Json::Value& record, OwedQueue& queue, const StepIndex& index)
{
    RunRecord run;
    if ((record.size() != 5 && record.size() != 7) || !isCount(record[1]) ||
        !record[2].isString() || !pidOf(record[3], run.pid) || !timeOf(record[4], run.since)) {
        return;
    }
    run.option = record[2].asString();
    if (record.size() == 7 && isCount(record[5]) && isCount(record[6])) {
        run.processStart = record[5].asUInt64();
        run.id = record[6].asUInt64();
    } else {
        OwedPair* pair = nullptr;
        bool isBits = false;
        if (!index.at(queue, static_cast<size_t>(record[1].asUInt64()), pair, isBits)) {
            return;
        }
        run.id = isBits ? queue.bitsId : pair->id;
    }
    queue.lastRun = std::move(run);
}

// ["tried", id, failed tries, last try, first failure]
void applyTriedRecord(const Json::Value& record, OwedQueue& queue)
{
    if (record.size() != 5 || !isCount(record[1])) {
        return;
    }
    OwedPair* pair = queue.pairWithId(record[1].asUInt64());
    if (pair == nullptr) {
        return;
    }
    clampedInteger(record[2], 0, kMostCountedTries, pair->attempts);
    timeOf(record[3], pair->lastTry);
    timeOf(record[4], pair->firstFailure);
    if (queue.lastRun && queue.lastRun->id == pair->id) {
        queue.lastRun->finished = true;  // that try is over
    }
}

// ["worker", pid, process start, time]
void applyWorkerRecord(const Json::Value& record, OwedQueue& queue)
{
    WorkerRecord worker;
    if (record.size() != 4 || !pidOf(record[1], worker.pid) || !isCount(record[2]) ||
        !timeOf(record[3], worker.since)) {
        return;
    }
    worker.processStart = record[2].asUInt64();
    queue.worker = worker;
}

bool isStepRecord(const Json::Value& record)
{
    return record.isArray() && !record.empty() && record[0] == kStepRecord;
}

// Applies one progress record; one that does not read as any is left out:
// it was torn by a crash, and its loss only repeats a run.
void applyRecord(const Json::Value& record, OwedQueue& queue, const StepIndex& index)
{
    if (!record.isArray() || record.empty() || !record[0].isString()) {
        return;
    }
    const std::string kind = record[0].asString();
    if (kind == kStepRecord) {
        applyStepRecord(record, queue, index);
    } else if (kind == kRunRecord) {
        applyRunRecord(record, queue, index);
    } else if (kind == kFinishedRecord && record.size() == 2 && isCount(record[1])) {
        markDone(queue, record[1].asUInt64());
    } else if (kind == kDoneRecord && record.size() == 2 && isCount(record[1])) {
        OwedPair* pair = nullptr;
        bool isBits = false;
        if (index.at(queue, static_cast<size_t>(record[1].asUInt64()), pair, isBits)) {
            markDone(queue, isBits ? queue.bitsId : pair->id);  // ids are given by now
        }
    } else if (kind == kTriedRecord) {
        applyTriedRecord(record, queue);
    } else if (kind == kWorkerRecord) {
        applyWorkerRecord(record, queue);
    }
}

// Steps that no record named by id (a file of an earlier release) get ids
// by their place, the same at every reading of the same file.
void giveIdsToStepsWithout(OwedQueue& queue, StepId firstFree)
{
    StepId next = firstFree;
    for (auto& section : queue.sections) {
        for (OwedPair& pair : section) {
            if (pair.id == 0) {
                pair.id = next + pair.step;
            }
        }
    }
    if (queue.bits && queue.bitsId == 0) {
        queue.bitsId = next + queue.bitsStep;
    }
}

StepId largestId(const OwedQueue& queue)
{
    StepId largest = queue.bits ? queue.bitsId : 0;
    for (const auto& section : queue.sections) {
        for (const OwedPair& pair : section) {
            largest = pair.id > largest ? pair.id : largest;
        }
    }
    return largest;
}

// Finds the next line of `text` from `at`; false at the end. A last line
// without its line break was cut off while it was appended: it is left out.
bool nextLine(const std::string& text, size_t& at, const char*& begin, const char*& end)
{
    const size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string::npos) {
        return false;
    }
    begin = text.data() + at;
    end = text.data() + lineEnd;
    at = lineEnd + 1;
    return true;
}

}  // namespace

bool parseOwedQueue(const std::string& text, OwedQueue& queue, std::vector<std::string>* dropped)
{
    const LineReader reader;
    size_t at = 0;
    const char* begin = nullptr;
    const char* end = nullptr;
    Json::Value line;
    if (!nextLine(text, at, begin, end) || !reader.read(begin, end, line) || !line.isObject() ||
        line["owedWork"] != kFormatVersion || !isCount(line["steps"])) {
        return false;
    }
    const Json::UInt64 steps = line["steps"].asUInt64();
    const StepId headerNextId = isCount(line["nextId"]) ? line["nextId"].asUInt64() : 0;
    StepIndex index;
    // A step line that does not read is dropped alone: no value in one line
    // costs the others. Steps are numbered by their place among the lines.
    for (Json::UInt64 step = 0; step < steps && nextLine(text, at, begin, end); ++step) {
        if (!reader.read(begin, end, line) ||
            !readStep(line, static_cast<size_t>(step), queue, index)) {
            if (dropped != nullptr) {
                dropped->emplace_back(begin,
                                      std::min(static_cast<size_t>(end - begin), kQuotedLineBytes));
            }
        }
    }
    // The step records come first; every other record may name a step by
    // its place, so the steps that no record gave an id get theirs before.
    const StepId firstFree = headerNextId > steps ? headerNextId : steps + 1;
    bool idsGiven = false;
    while (nextLine(text, at, begin, end)) {
        if (!reader.read(begin, end, line)) {
            continue;
        }
        if (!idsGiven && !isStepRecord(line)) {
            giveIdsToStepsWithout(queue, firstFree);
            idsGiven = true;
        }
        applyRecord(line, queue, index);
    }
    if (!idsGiven) {
        giveIdsToStepsWithout(queue, firstFree);
    }
    const StepId largest = largestId(queue);
    queue.nextId = headerNextId > largest ? headerNextId : largest + 1;
    queue.dropDone();
    return true;
}

namespace {

// One value on one line, its text as it stands (no \u escapes for UTF-8).
void writeLine(std::ostream& out, const Json::Value& line)
{
    out << json::styledText(line, json::kQueueLineLayout) << '\n';
}

Json::Value arrayOf(std::initializer_list<Json::Value> values)
{
    Json::Value line(Json::arrayValue);
    for (const Json::Value& value : values) {
        line.append(value);
    }
    return line;
}

Json::Value pairLine(OwedSection section, const OwedPair& pair)
{
    return arrayOf({kSectionNames[static_cast<size_t>(section)], pair.path, pair.attempts});
}

Json::Value stepRecord(size_t place, StepId id, time_t lastTry, time_t firstFailure, pid_t queuedBy)
{
    return arrayOf({kStepRecord, static_cast<Json::UInt64>(place), static_cast<Json::UInt64>(id),
                    static_cast<Json::Int64>(lastTry), static_cast<Json::Int64>(firstFailure),
                    static_cast<Json::Int64>(queuedBy)});
}

Json::Value runRecord(size_t place, const RunRecord& run)
{
    return arrayOf({kRunRecord, static_cast<Json::UInt64>(place), run.option,
                    static_cast<Json::Int64>(run.pid), static_cast<Json::Int64>(run.since),
                    static_cast<Json::UInt64>(run.processStart),
                    static_cast<Json::UInt64>(run.id)});
}

Json::Value workerRecord(const WorkerRecord& worker)
{
    return arrayOf({kWorkerRecord, static_cast<Json::Int64>(worker.pid),
                    static_cast<Json::UInt64>(worker.processStart),
                    static_cast<Json::Int64>(worker.since)});
}

void renumberSteps(OwedQueue& queue)
{
    size_t step = 0;
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        if (section == static_cast<size_t>(OwedSection::Added) && queue.bits) {
            queue.bitsStep = step++;
        }
        for (OwedPair& pair : queue.sections[section]) {
            pair.step = step++;
        }
    }
}

// The place of the step with this id in the file as numbered now.
std::optional<size_t> placeOf(OwedQueue& queue, StepId id)
{
    if (queue.bits && queue.bitsId == id) {
        return queue.bitsStep;
    }
    if (const OwedPair* pair = queue.pairWithId(id)) {
        return pair->step;
    }
    return std::nullopt;
}

int writeQueueText(int fd, OwedQueue& queue)
{
    return writeThrough(fd, [&queue](std::ostream& out) {
        Json::Value header(Json::objectValue);
        header["owedWork"] = kFormatVersion;
        header["steps"] = static_cast<Json::UInt64>(queue.pairCount() + (queue.bits ? 1 : 0));
        header["nextId"] = static_cast<Json::UInt64>(queue.nextId);
        writeLine(out, header);
        for (size_t section = 0; section < kOwedSectionCount; ++section) {
            if (section == static_cast<size_t>(OwedSection::Added) && queue.bits) {
                writeLine(out, arrayOf({kBitsStep}));
            }
            for (const OwedPair& pair : queue.sections[section]) {
                writeLine(out, pairLine(static_cast<OwedSection>(section), pair));
            }
        }
        if (queue.bits) {
            writeLine(out, stepRecord(queue.bitsStep, queue.bitsId, 0, 0, queue.bitsQueuedBy));
        }
        for (const auto& pairs : queue.sections) {
            for (const OwedPair& pair : pairs) {
                writeLine(out, stepRecord(pair.step, pair.id, pair.lastTry, pair.firstFailure,
                                          pair.queuedBy));
            }
        }
        // What a status needs of the worker and of the run it has under way.
        if (queue.worker) {
            writeLine(out, workerRecord(*queue.worker));
        }
        if (queue.lastRun && !queue.lastRun->finished) {
            if (const auto place = placeOf(queue, queue.lastRun->id)) {
                writeLine(out, runRecord(*place, *queue.lastRun));
            }
        }
    });
}

OwedQueue::FileMark markOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino, info.st_size, info.st_ctim};
}

OwedQueue::FileMark markOfPath()
{
    struct stat info;
    if (posix::sys.lstat(paths::kOwedQueueFile, &info) != 0) {
        return {};
    }
    return markOf(info);
}

// Appends one record line to the queue file, holding the configuration lock
// unless the caller does. Never creates the file, never follows a link,
// never writes to anything but a regular file.
void appendRecord(OwedQueue& queue, const Json::Value& record, ConfLock lock)
{
    if (!queue.onFile) {
        return;  // the file's steps are not those of this queue
    }
    try {
        std::ostringstream text;
        writeLine(text, record);
        const std::string line = text.str();
        std::optional<FileLock> confLock;
        if (lock == ConfLock::TakeIt) {
            confLock.emplace(paths::kConfLockFile);
            if (!confLock->held()) {
                return;
            }
        }
        int fd = -1;
        struct stat before;
        if (posix::openRegularFile(paths::kOwedQueueFile,
                                   O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0, fd,
                                   &before) != 0) {
            queue.fileMark = {};
            return;
        }
        const bool unchanged = markOf(before) == queue.fileMark;
        posix::writeAll(fd, line.data(), line.size());
        struct stat after;
        // Someone else's rewrite shows as a mark that no longer matches:
        // the caller reads the file again.
        queue.fileMark =
            unchanged && posix::sys.fstat(fd, &after) == 0 ? markOf(after) : OwedQueue::FileMark{};
        posix::sys.close(fd);
    } catch (...) {
        // Progress that is not recorded only repeats a run.
    }
}

}  // namespace

bool OwedQueue::empty() const
{
    return !bits && pairCount() == 0;
}

size_t OwedQueue::pairCount() const
{
    size_t count = 0;
    for (const auto& section : sections) {
        count += section.size();
    }
    return count;
}

bool OwedQueue::started(StepId id) const
{
    return lastRun && !lastRun->finished && lastRun->id == id;
}

void OwedQueue::add(std::string_view path, OwedSection section, pid_t queuedBy)
{
    if (!indexed_) {
        for (size_t at = 0; at < kOwedSectionCount; ++at) {
            for (size_t index = 0; index < sections[at].size(); ++index) {
                if (!started(sections[at][index].id)) {
                    noteQueued(sections[at][index].path, at, index);
                }
            }
        }
        indexed_ = true;
    }
    auto& pairs = sections[static_cast<size_t>(section)];
    // Beyond the index's places (far beyond any queue file's limit) a pair
    // is queued unmerged: a repeated pair only repeats its runs.
    if (pairs.size() > QueuedPaths::kMaxIndex ||
        noteQueued(path, static_cast<size_t>(section), pairs.size())) {
        OwedPair pair;
        pair.path = std::string(path);
        pair.id = nextId++;
        pair.queuedBy = queuedBy;
        pairs.push_back(std::move(pair));
    }
}

bool OwedQueue::noteQueued(std::string_view path, size_t section, size_t index)
{
    return queued_.insert(path, QueuedPaths::placeOf(section, index), [this](uint32_t place) {
        return std::string_view(
            sections[QueuedPaths::sectionOf(place)][QueuedPaths::indexOf(place)].path);
    });
}

void OwedQueue::addList(const Json::Value& list, OwedSection section,
                        const std::function<bool(std::string_view path)>& owesRuns, pid_t queuedBy)
{
    // Room for the whole list at once: grown by doubling, the pairs of
    // 50,000 folders would leave room for 15,000 more unused.
    auto& pairs = sections[static_cast<size_t>(section)];
    const size_t needed = pairs.size() + entriesOf(list).size();
    if (needed > pairs.capacity()) {
        pairs.reserve(needed);
    }
    for (const Json::Value& entry : entriesOf(list)) {
        const auto path = acceptableEntryPath(entry);
        if (path && owesRuns(*path)) {
            add(*path, section, queuedBy);
        }
    }
}

// The index names pairs by their places: once pairs are taken off, it is
// built again on the next add.
void OwedQueue::forgetQueuedPaths()
{
    queued_.clear();
    indexed_ = false;
}

void OwedQueue::addBits(pid_t queuedBy)
{
    if (bits && !started(bitsId)) {
        return;
    }
    // A walk under way read the list before this change: the new step runs
    // after it.
    bits = true;
    bitsId = queuedBy != 0 ? nextId++ : kStepNotOnFile;
    bitsQueuedBy = queuedBy;
}

OwedPair* OwedQueue::pairWithId(StepId id)
{
    for (auto& section : sections) {
        for (OwedPair& pair : section) {
            if (pair.id == id) {
                return &pair;
            }
        }
    }
    return nullptr;
}

std::unordered_set<StepId> OwedQueue::ids() const
{
    std::unordered_set<StepId> all;
    if (bits) {
        all.insert(bitsId);
    }
    for (const auto& section : sections) {
        for (const OwedPair& pair : section) {
            all.insert(pair.id);
        }
    }
    return all;
}

void OwedQueue::dropDone()
{
    for (auto& pairs : sections) {
        std::vector<OwedPair> kept;
        for (OwedPair& pair : pairs) {
            if (!pair.done) {
                kept.push_back(std::move(pair));
            }
        }
        pairs = std::move(kept);
    }
    forgetQueuedPaths();
}

std::array<size_t, kOwedSectionCount> OwedQueue::sizes() const
{
    std::array<size_t, kOwedSectionCount> result{};
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        result[section] = sections[section].size();
    }
    return result;
}

void OwedQueue::truncateTo(const std::array<size_t, kOwedSectionCount>& sizes)
{
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        auto& pairs = sections[section];
        while (pairs.size() > sizes[section]) {
            pairs.pop_back();
        }
    }
    forgetQueuedPaths();
}

QueueRead readOwedQueue()
{
    OwedFileText file = readOwedFile(paths::kOwedQueueFile, paths::kOwedQueueSetAsideFile);
    QueueRead read;
    read.state = file.state;
    read.error = file.error;
    std::vector<std::string> dropped;
    if (file.state == OwedFileState::Read && !parseOwedQueue(file.text, read.queue, &dropped)) {
        setOwedFileAside(paths::kOwedQueueFile, paths::kOwedQueueSetAsideFile,
                         "does not read as a queue");
        read = QueueRead();
        read.state = OwedFileState::SetAside;
    }
    for (const std::string& line : dropped) {
        VELK_LOG(kOwedStepDropped, paths::kOwedQueueFile, line.c_str());
    }
    read.queue.onFile = read.state == OwedFileState::Read;
    if (read.queue.onFile) {
        read.queue.fileMark = markOfPath();  // no one changes it while the caller holds the lock
    }
    return read;
}

bool owedQueuePresent()
{
    struct stat info;
    return posix::sys.lstat(paths::kOwedQueueFile, &info) == 0 ||
           (errno != ENOENT && errno != ENOTDIR);
}

bool owedQueueFileUnchanged(const OwedQueue& queue)
{
    if (!queue.onFile) {
        return !owedQueuePresent();
    }
    return queue.fileMark.size >= 0 && markOfPath() == queue.fileMark;
}

namespace {

int replaceQueueFile(OwedQueue& queue, Durability durability)
{
    if (queue.bits && queue.bitsId == kStepNotOnFile) {
        queue.bitsId = queue.nextId++;  // on file now: an id of the file's
    }
    renumberSteps(queue);
    const auto write = [&queue](int fd) { return writeQueueText(fd, queue); };
    // Never through a link planted at its path: the queue is ours alone.
    const ReplaceOutcome outcome = replaceFileReporting(paths::kOwedQueueFile, write, false);
    // A queue that is not on file as numbered now takes no progress records:
    // they would name the steps of the old file.
    queue.onFile = outcome != ReplaceOutcome::NotReplaced;
    queue.fileMark = queue.onFile ? markOfPath() : OwedQueue::FileMark{};
    if (outcome == ReplaceOutcome::Replaced ||
        (outcome == ReplaceOutcome::ReplacedNotDurable && durability == Durability::BestEffort)) {
        return 0;
    }
    return -1;
}

int unlinkQueueFile(OwedQueue& queue)
{
    if (posix::sys.unlink(paths::kOwedQueueFile) != 0 && errno != ENOENT) {
        VELK_LOG(kRemoveFailed, paths::kOwedQueueFile, strerror(errno));
        return -1;
    }
    queue.onFile = false;
    queue.fileMark = {};
    return 0;
}

// Runs `change` under the configuration lock, taking it unless it is held.
int underConfLock(ConfLock lock, const std::function<int()>& change, OwedQueue* queue)
{
    if (lock == ConfLock::Held) {
        return change();
    }
    FileLock confLock(paths::kConfLockFile);
    if (!confLock.held()) {
        confLock.logFailure();
        if (queue != nullptr) {
            queue->onFile = false;
        }
        return -1;
    }
    return change();
}

}  // namespace

int writeOwedQueue(OwedQueue& queue, ConfLock lock, Durability durability)
{
    return underConfLock(
        lock, [&] { return replaceQueueFile(queue, durability); }, &queue);
}

int removeOwedQueue(OwedQueue& queue, ConfLock lock)
{
    return underConfLock(
        lock, [&] { return unlinkQueueFile(queue); }, nullptr);
}

namespace {

// The queue file's text, read without following a link, or nothing.
std::optional<std::string> queueFileText()
{
    int fd = -1;
    struct stat info;
    if (posix::openRegularFile(paths::kOwedQueueFile,
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0, fd, &info) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (info.st_size <= kOwedFileLimitBytes) {
        text.emplace();
        if (posix::appendAll(fd, *text, static_cast<size_t>(info.st_size)) != 0) {
            text.reset();
        }
    }
    posix::sys.close(fd);
    return text;
}

}  // namespace

std::optional<RunningApply> runningApply()
{
    const std::optional<std::string> text = queueFileText();
    OwedQueue queue;
    if (!text || !parseOwedQueue(*text, queue) || !queue.lastRun || queue.lastRun->finished) {
        return std::nullopt;
    }
    RunningApply running;
    running.pid = queue.lastRun->pid;
    running.option = queue.lastRun->option;
    running.since = queue.lastRun->since;
    renumberSteps(queue);
    running.step = placeOf(queue, queue.lastRun->id).value_or(0);
    return running;
}

void recordWorkerTakingOver(OwedQueue& queue)
{
    const pid_t self = getpid();
    queue.worker = WorkerRecord{self, posix::processStartTime(self), scheduleNow()};
    appendRecord(queue, workerRecord(*queue.worker), ConfLock::TakeIt);
}

void recordRunStarting(OwedQueue& queue, StepId id, size_t step, const char* option)
{
    const pid_t self = getpid();
    RunRecord run;
    run.id = id;
    run.option = option;
    run.pid = self;
    run.processStart = queue.worker ? queue.worker->processStart : posix::processStartTime(self);
    run.since = scheduleNow();
    queue.lastRun = run;
    appendRecord(queue, runRecord(step, run), ConfLock::TakeIt);
}

void recordStepDone(OwedQueue& queue, StepId id, ConfLock lock)
{
    if (queue.lastRun && queue.lastRun->id == id) {
        queue.lastRun->finished = true;
    }
    appendRecord(queue, arrayOf({kFinishedRecord, static_cast<Json::UInt64>(id)}), lock);
}

void recordFailedTry(OwedQueue& queue, const OwedPair& pair)
{
    if (queue.lastRun && queue.lastRun->id == pair.id) {
        queue.lastRun->finished = true;  // no run of it is under way any more
    }
    appendRecord(queue,
                 arrayOf({kTriedRecord, static_cast<Json::UInt64>(pair.id), pair.attempts,
                          static_cast<Json::Int64>(pair.lastTry),
                          static_cast<Json::Int64>(pair.firstFailure)}),
                 ConfLock::TakeIt);
}

}  // namespace VELKIndexUtils
