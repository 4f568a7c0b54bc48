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
#include <utility>

#include "apply/folder_list.h"
#include "apply/owed_file.h"
#include "apply/retry_schedule.h"
#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "posix/fd_output.h"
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

// The file's side of a queue: reading the file sets the whole of its state,
// and writing the file takes it.
class OwedQueueFile {
public:
    static auto& of(OwedQueue& queue) { return queue.state_; }
    static const auto& of(const OwedQueue& queue) { return queue.state_; }
    static OwedPair* pairWithId(OwedQueue& queue, StepId id) { return queue.findPair(id); }
};

namespace {

auto& stateOf(OwedQueue& queue)
{
    return OwedQueueFile::of(queue);
}

const auto& stateOf(const OwedQueue& queue)
{
    return OwedQueueFile::of(queue);
}

// No run of the step with this id is under way any more: its step was done,
// or its try counted.
void runOver(OwedQueue& queue, StepId id)
{
    auto& lastRun = stateOf(queue).lastRun;
    if (lastRun && lastRun->id == id) {
        lastRun->finished = true;
    }
}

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
    // Refuses negative numbers, fractions and strings, so that the asUInt64 calls after it cannot
    // throw.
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
        places_.push_back({section, stateOf(queue).sections[section].size() - 1});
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
        pair = isBits ? nullptr : &stateOf(queue).sections[where.section][where.index];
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
    auto& state = stateOf(queue);
    if (!line.isArray() || line.empty() || !line[0].isString()) {
        return false;
    }
    const std::string kind = line[0].asString();
    if (kind == kBitsStep && line.size() == 1) {
        if (state.bits) {
            return false;  // one bit step a file
        }
        state.bits = true;
        state.bitsStep = step;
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
            state.sections[section].push_back(std::move(pair));
            index.addPair(queue, section);
            return true;
        }
    }
    return false;
}

// ["step", place, id, last try, first failure, queued by]
void applyStepRecord(const Json::Value& record, OwedQueue& queue, const StepIndex& index)
{
    auto& state = stateOf(queue);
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
        state.bitsId = id;
        state.bitsQueuedBy = queuedBy;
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
    auto& state = stateOf(queue);
    if (state.bits && state.bitsId == id) {
        queue.bitsDone();
    } else if (OwedPair* pair = OwedQueueFile::pairWithId(queue, id)) {
        pair->done = true;
    }
    runOver(queue, id);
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
        run.id = isBits ? stateOf(queue).bitsId : pair->id;
    }
    stateOf(queue).lastRun = std::move(run);
}

// ["tried", id, failed tries, last try, first failure]
void applyTriedRecord(const Json::Value& record, OwedQueue& queue)
{
    if (record.size() != 5 || !isCount(record[1])) {
        return;
    }
    OwedPair* pair = OwedQueueFile::pairWithId(queue, record[1].asUInt64());
    if (pair == nullptr) {
        return;
    }
    clampedInteger(record[2], 0, kMostCountedTries, pair->attempts);
    timeOf(record[3], pair->lastTry);
    timeOf(record[4], pair->firstFailure);
    runOver(queue, pair->id);  // that try is over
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
    stateOf(queue).worker = worker;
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
            markDone(queue, isBits ? stateOf(queue).bitsId : pair->id);  // ids are given by now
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
    auto& state = stateOf(queue);
    StepId next = firstFree;
    for (auto& section : state.sections) {
        for (OwedPair& pair : section) {
            if (pair.id == 0) {
                pair.id = next + pair.step;
            }
        }
    }
    if (state.bits && state.bitsId == 0) {
        state.bitsId = next + state.bitsStep;
    }
}

StepId largestId(const OwedQueue& queue)
{
    const auto& state = stateOf(queue);
    StepId largest = state.bits ? state.bitsId : 0;
    for (const auto& section : state.sections) {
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
    // With the text "ab\ncd" the first call gives "ab" and moves `at` to 3; the second finds no
    // line break and returns false, leaving "cd" out.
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
    stateOf(queue).nextId = headerNextId > largest ? headerNextId : largest + 1;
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
    auto& state = stateOf(queue);
    size_t step = 0;
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        if (section == static_cast<size_t>(OwedSection::Added) && state.bits) {
            state.bitsStep = step++;
        }
        for (OwedPair& pair : state.sections[section]) {
            pair.step = step++;
        }
    }
}

// The place of the step with this id in the file as numbered now.
std::optional<size_t> placeOf(const OwedQueue& queue, StepId id)
{
    const auto& state = stateOf(queue);
    if (state.bits && state.bitsId == id) {
        return state.bitsStep;
    }
    if (const OwedPair* pair = queue.pairWithId(id)) {
        return pair->step;
    }
    return std::nullopt;
}

int writeQueueText(int fd, const OwedQueue& queue)
{
    const auto& state = stateOf(queue);
    return posix::writeThrough(fd, [&queue, &state](std::ostream& out) {
        Json::Value header(Json::objectValue);
        header["owedWork"] = kFormatVersion;
        header["steps"] = static_cast<Json::UInt64>(queue.pairCount() + (state.bits ? 1 : 0));
        header["nextId"] = static_cast<Json::UInt64>(state.nextId);
        writeLine(out, header);
        for (size_t section = 0; section < kOwedSectionCount; ++section) {
            if (section == static_cast<size_t>(OwedSection::Added) && state.bits) {
                writeLine(out, arrayOf({kBitsStep}));
            }
            for (const OwedPair& pair : state.sections[section]) {
                writeLine(out, pairLine(static_cast<OwedSection>(section), pair));
            }
        }
        if (state.bits) {
            writeLine(out, stepRecord(state.bitsStep, state.bitsId, 0, 0, state.bitsQueuedBy));
        }
        for (const auto& pairs : state.sections) {
            for (const OwedPair& pair : pairs) {
                writeLine(out, stepRecord(pair.step, pair.id, pair.lastTry, pair.firstFailure,
                                          pair.queuedBy));
            }
        }
        // What a status needs of the worker and of the run it has under way.
        if (state.worker) {
            writeLine(out, workerRecord(*state.worker));
        }
        if (const RunRecord* run = queue.unfinishedRun()) {
            if (const auto place = placeOf(queue, run->id)) {
                writeLine(out, runRecord(*place, *run));
            }
        }
    });
}

OwedFileMark markOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino, info.st_size, info.st_ctim};
}

OwedFileMark markOfPath()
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
    auto& state = stateOf(queue);
    if (!state.onFile) {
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
            state.fileMark = {};
            return;
        }
        const bool unchanged = markOf(before) == state.fileMark;
        posix::writeAll(fd, line.data(), line.size());
        struct stat after;
        // Someone else's rewrite shows as a mark that no longer matches:
        // the caller reads the file again.
        state.fileMark =
            unchanged && posix::sys.fstat(fd, &after) == 0 ? markOf(after) : OwedFileMark{};
        posix::sys.close(fd);
    } catch (...) {
        // Progress that is not recorded only repeats a run.
    }
}

}  // namespace

bool OwedQueue::empty() const
{
    return !state_.bits && pairCount() == 0;
}

size_t OwedQueue::pairCount() const
{
    size_t count = 0;
    for (const auto& section : state_.sections) {
        count += section.size();
    }
    return count;
}

const std::vector<OwedPair>& OwedQueue::pairsOf(OwedSection section) const
{
    return state_.sections[static_cast<size_t>(section)];
}

OwedPair& OwedQueue::pairToTry(OwedSection section, size_t index)
{
    return state_.sections[static_cast<size_t>(section)][index];
}

bool OwedQueue::owesBits() const
{
    return state_.bits;
}

StepId OwedQueue::nextId() const
{
    return state_.nextId;
}

StepId OwedQueue::bitsId() const
{
    return state_.bitsId;
}

size_t OwedQueue::bitsStep() const
{
    return state_.bitsStep;
}

pid_t OwedQueue::bitsQueuedBy() const
{
    return state_.bitsQueuedBy;
}

const RunRecord* OwedQueue::unfinishedRun() const
{
    return state_.lastRun && !state_.lastRun->finished ? &*state_.lastRun : nullptr;
}

bool OwedQueue::started(StepId id) const
{
    const RunRecord* run = unfinishedRun();
    return run != nullptr && run->id == id;
}

const std::optional<WorkerRecord>& OwedQueue::worker() const
{
    return state_.worker;
}

void OwedQueue::forgetWorker()
{
    state_.worker.reset();
}

bool OwedQueue::fileMayHaveChanged() const
{
    return state_.onFile && state_.fileMark.size < 0;
}

void OwedQueue::readAnew(OwedQueue&& fresh)
{
    std::optional<WorkerRecord> worker = std::move(state_.worker);
    *this = std::move(fresh);
    state_.worker = std::move(worker);
}

void OwedQueue::add(std::string_view path, OwedSection section, pid_t queuedBy)
{
    if (!indexed_) {
        for (size_t at = 0; at < kOwedSectionCount; ++at) {
            for (size_t index = 0; index < state_.sections[at].size(); ++index) {
                if (!started(state_.sections[at][index].id)) {
                    noteQueued(state_.sections[at][index].path, at, index);
                }
            }
        }
        indexed_ = true;
    }
    auto& pairs = state_.sections[static_cast<size_t>(section)];
    // Beyond the index's places (far beyond any queue file's limit) a pair
    // is queued unmerged: a repeated pair only repeats its runs.
    if (pairs.size() > QueuedPaths::kMaxIndex ||
        noteQueued(path, static_cast<size_t>(section), pairs.size())) {
        OwedPair pair;
        pair.path = std::string(path);
        pair.id = state_.nextId++;
        pair.queuedBy = queuedBy;
        pairs.push_back(std::move(pair));
    }
}

bool OwedQueue::noteQueued(std::string_view path, size_t section, size_t index)
{
    return queued_.insert(path, QueuedPaths::placeOf(section, index), [this](uint32_t place) {
        return std::string_view(
            state_.sections[QueuedPaths::sectionOf(place)][QueuedPaths::indexOf(place)].path);
    });
}

void OwedQueue::addList(const Json::Value& list, OwedSection section,
                        const std::function<bool(std::string_view path)>& owesRuns, pid_t queuedBy)
{
    // Room for the whole list at once: grown by doubling, the pairs of
    // 50,000 folders would leave room for 15,000 more unused.
    auto& pairs = state_.sections[static_cast<size_t>(section)];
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
    if (state_.bits && !started(state_.bitsId)) {
        return;
    }
    // A walk under way read the list before this change: the new step runs
    // after it.
    state_.bits = true;
    state_.bitsId = queuedBy != 0 ? state_.nextId++ : kStepNotOnFile;
    state_.bitsQueuedBy = queuedBy;
}

void OwedQueue::bitsDone()
{
    state_.bits = false;
}

const OwedPair* OwedQueue::pairWithId(StepId id) const
{
    for (const auto& section : state_.sections) {
        for (const OwedPair& pair : section) {
            if (pair.id == id) {
                return &pair;
            }
        }
    }
    return nullptr;
}

OwedPair* OwedQueue::findPair(StepId id)
{
    return const_cast<OwedPair*>(std::as_const(*this).pairWithId(id));
}

std::unordered_set<StepId> OwedQueue::ids() const
{
    std::unordered_set<StepId> all;
    if (state_.bits) {
        all.insert(state_.bitsId);
    }
    for (const auto& section : state_.sections) {
        for (const OwedPair& pair : section) {
            all.insert(pair.id);
        }
    }
    return all;
}

void OwedQueue::dropDone()
{
    for (auto& pairs : state_.sections) {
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

OwedQueue::Checkpoint OwedQueue::checkpoint() const
{
    Checkpoint before;
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        before.sizes_[section] = state_.sections[section].size();
    }
    before.bits_ = state_.bits;
    before.bitsId_ = state_.bitsId;
    before.bitsQueuedBy_ = state_.bitsQueuedBy;
    before.nextId_ = state_.nextId;
    before.onFile_ = state_.onFile;
    return before;
}

void OwedQueue::rollBackTo(const Checkpoint& before)
{
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        auto& pairs = state_.sections[section];
        while (pairs.size() > before.sizes_[section]) {
            pairs.pop_back();
        }
    }
    state_.bits = before.bits_;
    state_.bitsId = before.bitsId_;
    state_.bitsQueuedBy = before.bitsQueuedBy_;
    state_.nextId = before.nextId_;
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
        const bool movedAside =
            !setOwedFileAside(paths::kOwedQueueFile, paths::kOwedQueueSetAsideFile,
                              "does not read as a queue")
                 .empty();
        const OwedFileText stuck = movedAside ? OwedFileText() : stuckInPlace();
        read = QueueRead();
        read.state = movedAside ? OwedFileState::SetAside : stuck.state;
        read.error = stuck.error;
    }
    for (const std::string& line : dropped) {
        VELK_LOG(kOwedStepDropped, paths::kOwedQueueFile, line.c_str());
    }
    auto& state = stateOf(read.queue);
    state.onFile = read.state == OwedFileState::Read;
    if (state.onFile) {
        state.fileMark = markOfPath();  // no one changes it while the caller holds the lock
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
    const auto& state = stateOf(queue);
    if (!state.onFile) {
        return !owedQueuePresent();
    }
    return state.fileMark.size >= 0 && markOfPath() == state.fileMark;
}

namespace {

int replaceQueueFile(OwedQueue& queue, Durability durability)
{
    auto& state = stateOf(queue);
    if (state.bits && state.bitsId == kStepNotOnFile) {
        state.bitsId = state.nextId++;  // on file now: an id of the file's
    }
    renumberSteps(queue);
    const auto write = [&queue](int fd) { return writeQueueText(fd, queue); };
    // Never through a link planted at its path: the queue is ours alone.
    const ReplaceOutcome outcome =
        replaceFileReporting(paths::kOwedQueueFile, write, Links::NeverFollow);
    // A queue that is not on file as numbered now takes no progress records:
    // they would name the steps of the old file.
    state.onFile = outcome != ReplaceOutcome::NotReplaced;
    state.fileMark = state.onFile ? markOfPath() : OwedFileMark{};
    if (outcome == ReplaceOutcome::Replaced ||
        (outcome == ReplaceOutcome::ReplacedNotDurable && durability == Durability::BestEffort)) {
        return 0;
    }
    return -1;
}

int unlinkQueueFile(OwedQueue& queue)
{
    auto& state = stateOf(queue);
    if (posix::sys.unlink(paths::kOwedQueueFile) != 0 && errno != ENOENT) {
        VELK_LOG(kRemoveFailed, paths::kOwedQueueFile, strerror(errno));
        return -1;
    }
    state.onFile = false;
    state.fileMark = {};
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
            stateOf(*queue).onFile = false;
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
    if (!text || !parseOwedQueue(*text, queue) || queue.unfinishedRun() == nullptr) {
        return std::nullopt;
    }
    const RunRecord& run = *queue.unfinishedRun();
    RunningApply running;
    running.pid = run.pid;
    running.option = run.option;
    running.since = run.since;
    renumberSteps(queue);
    running.step = placeOf(queue, run.id).value_or(0);
    return running;
}

void recordWorkerTakingOver(OwedQueue& queue)
{
    auto& state = stateOf(queue);
    const pid_t self = getpid();
    state.worker = WorkerRecord{self, posix::processStartTime(self), scheduleNow()};
    appendRecord(queue, workerRecord(*state.worker), ConfLock::TakeIt);
}

void recordRunStarting(OwedQueue& queue, StepId id, size_t step, const char* option)
{
    auto& state = stateOf(queue);
    const pid_t self = getpid();
    RunRecord run;
    run.id = id;
    run.option = option;
    run.pid = self;
    run.processStart = state.worker ? state.worker->processStart : posix::processStartTime(self);
    run.since = scheduleNow();
    state.lastRun = run;
    appendRecord(queue, runRecord(step, run), ConfLock::TakeIt);
}

void recordStepDone(OwedQueue& queue, StepId id, ConfLock lock)
{
    runOver(queue, id);
    appendRecord(queue, arrayOf({kFinishedRecord, static_cast<Json::UInt64>(id)}), lock);
}

void recordFailedTry(OwedQueue& queue, const OwedPair& pair)
{
    runOver(queue, pair.id);
    appendRecord(queue,
                 arrayOf({kTriedRecord, static_cast<Json::UInt64>(pair.id), pair.attempts,
                          static_cast<Json::Int64>(pair.lastTry),
                          static_cast<Json::Int64>(pair.firstFailure)}),
                 ConfLock::TakeIt);
}

}  // namespace VELKIndexUtils
