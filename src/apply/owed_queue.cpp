// SPDX-License-Identifier: MIT
#include "apply/owed_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <sstream>

#include "apply/folder_list.h"
#include "apply/owed_file.h"
#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "config/fd_output.h"
#include "config/file_lock.h"
#include "config/fixed_paths.h"
#include "config/json_reader_errors.h"
#include "log/system_log.h"
#include "path/entry_path.h"
#include "posix/read_all.h"
#include "posix/regular_file.h"
#include "posix/write_all.h"

namespace VELKIndexUtils {

namespace {

// Keeps owed work in a file of JSON lines: a header with the step count, one line per step, then
// progress records appended as steps run. A step has no number in the file; its number is its
// position after the header, from 0. The writer, renumberSteps and parseOwedQueue therefore have
// to agree on the order. The onFile flag ties the queue in memory to the file: records are
// appended only while it is set. Replacing the file renumbers the steps, and runningApply reads
// the records without the configuration lock.
constexpr const char* kSectionNames[kOwedSectionCount] = {"deleted", "added", "updated"};
constexpr const char kBitsStep[] = "bits";
constexpr const char kRunRecord[] = "run";
constexpr const char kDoneRecord[] = "done";
constexpr int kFormatVersion = 1;

// One line of the file: a value and its end, or nothing for a line that
// does not read.
class LineReader {
public:
    LineReader()
    {
        Json::CharReaderBuilder builder;
        Json::CharReaderBuilder::strictMode(&builder.settings_);
        reader_.reset(builder.newCharReader());
    }

    bool read(const char* begin, const char* end, Json::Value& value) const
    {
        try {
            return reader_->parse(begin, end, &value, nullptr);
        } catch (const Json::Exception&) {
            // Nested beyond the reader: no line this library writes. Memory
            // running out is thrown on: the queue is not to be taken for
            // damaged then.
            rethrowUnlessNestingLimit(std::string_view(begin, static_cast<size_t>(end - begin)));
            return false;
        }
    }

private:
    std::unique_ptr<Json::CharReader> reader_;
};

bool isCount(const Json::Value& value)
{
    // Refuses negative numbers, fractions and strings, so that the asUInt64 calls after it cannot
    // throw.
    return value.isUInt64();
}

// A step line: ["bits"] or [section, path, attempts].
bool readStep(const Json::Value& line, size_t step, OwedQueue& queue)
{
    if (!line.isArray() || line.empty() || !line[0].isString()) {
        return false;
    }
    const std::string kind = line[0].asString();
    // A "bits" line with more elements falls through to the section names, matches none and is
    // refused.
    if (kind == kBitsStep && line.size() == 1) {
        queue.bits = true;
        queue.bitsStep = step;
        return true;
    }
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        // The line ["added", "/a/b", 2] becomes a pair in section 1 with two attempts behind it. A
        // wrong size, a path that is no string or a negative count makes the line unreadable.
        if (kind == kSectionNames[section] && line.size() == 3 && line[1].isString() &&
            line[2].isInt() && line[2].asInt() >= 0) {
            queue.sections[section].push_back({line[1].asString(), line[2].asInt(), step, false});
            return true;
        }
    }
    return false;
}

// Applies a "done" record; every other record only shows progress.
void applyRecord(const Json::Value& record, OwedQueue& queue)
{
    if (!record.isArray() || record.size() != 2 || !record[0].isString() ||
        record[0].asString() != kDoneRecord || !isCount(record[1])) {
        return;
    }
    const size_t step = static_cast<size_t>(record[1].asUInt64());
    // Step numbers are shared by the bit step and the pairs, so one record settles at most one of
    // them. A number that fits no step changes nothing.
    if (queue.bits && queue.bitsStep == step) {
        queue.bits = false;
        return;
    }
    for (auto& section : queue.sections) {
        for (OwedPair& pair : section) {
            if (pair.step == step) {
                pair.done = true;
                return;
            }
        }
    }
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

bool parseOwedQueue(const std::string& text, OwedQueue& queue)
{
    const LineReader reader;
    size_t at = 0;
    const char* begin = nullptr;
    const char* end = nullptr;
    Json::Value line;
    // The tests run left to right: the line must be known to be an object before it is indexed by
    // name. A missing "owedWork" reads as null and fails the comparison.
    if (!nextLine(text, at, begin, end) || !reader.read(begin, end, line) || !line.isObject() ||
        line["owedWork"] != kFormatVersion || !isCount(line["steps"])) {
        return false;
    }
    const size_t steps = static_cast<size_t>(line["steps"].asUInt64());
    for (size_t step = 0; step < steps; ++step) {
        // Fewer step lines than the header promises, or one that does not read, fails the whole
        // queue. Steps already added stay in `queue`, so the caller must discard it after false.
        if (!nextLine(text, at, begin, end) || !reader.read(begin, end, line) ||
            !readStep(line, step, queue)) {
            return false;
        }
    }
    // Progress records: one that does not read was torn by a crash and
    // appended to; its loss only repeats a run.
    while (nextLine(text, at, begin, end)) {
        if (reader.read(begin, end, line)) {
            applyRecord(line, queue);
        }
    }
    // Done pairs are dropped only after the last record. The pairs left keep their step numbers
    // from the file, gaps included, so new records still name the right lines.
    queue.dropDone();
    return true;
}

namespace {

// One value on one line, its text as it stands (no \u escapes for UTF-8).
void writeLine(std::ostream& out, const Json::Value& line)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole value on one line. A line break inside a path is written
    // as an escape, so it cannot split the line for nextLine.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter())->write(line, &out);
    out << '\n';
}

Json::Value bitsLine()
{
    Json::Value line(Json::arrayValue);
    line.append(kBitsStep);
    return line;
}

Json::Value pairLine(OwedSection section, const OwedPair& pair)
{
    Json::Value line(Json::arrayValue);
    line.append(kSectionNames[static_cast<size_t>(section)]);
    line.append(pair.path);
    line.append(pair.attempts);
    return line;
}

void renumberSteps(OwedQueue& queue)
{
    size_t step = 0;
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        // The bit step comes after the deleted pairs and before the added ones. With two deleted
        // pairs, the bits and one added pair, the numbers are 0 and 1, then 2, then 3.
        // writeQueueText puts its lines in this same order.
        if (section == static_cast<size_t>(OwedSection::Added) && queue.bits) {
            queue.bitsStep = step++;
        }
        for (OwedPair& pair : queue.sections[section]) {
            pair.step = step++;
        }
    }
}

int writeQueueText(int fd, const OwedQueue& queue)
{
    return writeThrough(fd, [&queue](std::ostream& out) {
        Json::Value header(Json::objectValue);
        header["owedWork"] = kFormatVersion;
        // Must equal the number of step lines written below, as the parser takes exactly that many
        // and reads the rest as progress records.
        header["steps"] = static_cast<Json::UInt64>(queue.pairCount() + (queue.bits ? 1 : 0));
        writeLine(out, header);
        for (size_t section = 0; section < kOwedSectionCount; ++section) {
            if (section == static_cast<size_t>(OwedSection::Added) && queue.bits) {
                writeLine(out, bitsLine());
            }
            for (const OwedPair& pair : queue.sections[section]) {
                writeLine(out, pairLine(static_cast<OwedSection>(section), pair));
            }
        }
    });
}

// Appends one record line to the queue file under the configuration lock.
// Never creates the file, never follows a link, never writes to anything but
// a regular file.
void appendRecord(const OwedQueue& queue, const Json::Value& record)
{
    if (!queue.onFile) {
        return;  // the file's steps are not numbered as the queue's
    }
    try {
        // The line is put together before the lock is taken, so the lock is held only for opening
        // and appending.
        std::ostringstream text;
        writeLine(text, record);
        const std::string line = text.str();
        FileLock confLock(paths::kConfLockFile);
        if (!confLock.held()) {
            return;
        }
        int fd = -1;
        if (posix::openRegularFile(paths::kOwedQueueFile,
                                   O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0,
                                   fd) != 0) {
            return;
        }
        posix::writeAll(fd, line.data(), line.size());
        close(fd);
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

void OwedQueue::add(std::string_view path, OwedSection section)
{
    // parseOwedQueue fills the sections without going through add(), so the paths already there
    // are collected on the first call. From then on, each change to the sections has to update
    // queued_ too.
    if (!indexed_) {
        for (const auto& pairs : sections) {
            for (const OwedPair& pair : pairs) {
                queued_.insert(pair.path);
            }
        }
        indexed_ = true;
    }
    // A path is queued once over all the sections, and the first section wins. Its step stays 0
    // until renumberSteps runs, which happens when the queue is written.
    if (queued_.insert(std::string(path)).second) {
        sections[static_cast<size_t>(section)].push_back({std::string(path), 0, 0, false});
    }
}

void OwedQueue::addList(const Json::Value& list, OwedSection section,
                        const std::function<bool(std::string_view path)>& owesRuns)
{
    for (const Json::Value& entry : entriesOf(list)) {
        const auto path = acceptableEntryPath(entry);
        if (path && owesRuns(*path)) {
            add(*path, section);
        }
    }
}

void OwedQueue::dropDone()
{
    for (auto& pairs : sections) {
        std::vector<OwedPair> kept;
        for (OwedPair& pair : pairs) {
            if (pair.done) {
                // Forgetting the path lets a later add() queue the same folder again.
                queued_.erase(pair.path);
            } else {
                kept.push_back(std::move(pair));
            }
        }
        pairs = std::move(kept);
    }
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
        // Undoes additions made since sizes() was taken: add() appends, so the newest pairs are at
        // the back. A section already shorter is left alone, and so is the bit step.
        while (pairs.size() > sizes[section]) {
            queued_.erase(pairs.back().path);
            pairs.pop_back();
        }
    }
}

QueueRead readOwedQueue()
{
    OwedFileText file = readOwedFile(paths::kOwedQueueFile, paths::kOwedQueueSetAsideFile);
    QueueRead read;
    read.state = file.state;
    read.error = file.error;
    if (file.state == OwedFileState::Read && !parseOwedQueue(file.text, read.queue)) {
        setOwedFileAside(paths::kOwedQueueFile, paths::kOwedQueueSetAsideFile,
                         "does not read as a queue");
        // The failed parse may have left some steps in the queue, so the whole result is cleared
        // before the state is set.
        read = QueueRead();
        read.state = OwedFileState::SetAside;
    }
    read.queue.onFile = read.state == OwedFileState::Read;
    return read;
}

bool owedQueuePresent()
{
    struct stat info;
    // lstat counts a link as present, and an error other than "not there" counts too, so doubt is
    // told as work that may be owed.
    return lstat(paths::kOwedQueueFile, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

namespace {

int replaceQueueFile(OwedQueue& queue, bool mustBeDurable)
{
    // Closes the gaps that dropped steps left: pairs numbered 0, 3 and 4, with no bit step, become
    // 0, 1 and 2, their positions in the new file.
    renumberSteps(queue);
    const auto write = [&queue](int fd) { return writeQueueText(fd, queue); };
    // Never through a link planted at its path: the queue is ours alone.
    const ReplaceOutcome outcome = replaceFileReporting(paths::kOwedQueueFile, write, false);
    // A queue that is not on file as numbered now takes no progress records:
    // they would name the steps of the old file.
    queue.onFile = outcome != ReplaceOutcome::NotReplaced;
    // A replacement that is in place but not durable fails only callers that ask for durability.
    // onFile is set even then, because the new file is the one that records would go to.
    if (outcome == ReplaceOutcome::Replaced ||
        (outcome == ReplaceOutcome::ReplacedNotDurable && !mustBeDurable)) {
        return 0;
    }
    return -1;
}

}  // namespace

int writeOwedQueue(OwedQueue& queue, bool confLockHeld, bool mustBeDurable)
{
    // A caller that holds the configuration lock must say so; otherwise it is taken here and kept
    // until the file is replaced.
    if (confLockHeld) {
        return replaceQueueFile(queue, mustBeDurable);
    }
    FileLock confLock(paths::kConfLockFile);
    if (!confLock.held()) {
        confLock.logFailure();
        // The file was not touched and may lack what was added in memory, so no progress is
        // recorded against it.
        queue.onFile = false;
        return -1;
    }
    return replaceQueueFile(queue, mustBeDurable);
}

namespace {

int unlinkQueueFile(OwedQueue& queue)
{
    // A file already gone counts as removed. After another error onFile keeps its value, since the
    // old file is still there.
    if (unlink(paths::kOwedQueueFile) != 0 && errno != ENOENT) {
        VELK_LOG(kRemoveFailed, paths::kOwedQueueFile, strerror(errno));
        return -1;
    }
    queue.onFile = false;
    return 0;
}

}  // namespace

int removeOwedQueue(OwedQueue& queue, bool confLockHeld)
{
    if (confLockHeld) {
        return unlinkQueueFile(queue);
    }
    FileLock confLock(paths::kConfLockFile);
    if (!confLock.held()) {
        confLock.logFailure();
        return -1;
    }
    return unlinkQueueFile(queue);
}

namespace {

// ["run", step, option, pid, time]
std::optional<RunningApply> runRecordOf(const Json::Value& record)
{
    // Each line of the file comes through here, so the array test goes first: the header is an
    // object, and indexing that by position throws. A pid of 0 or less is refused because kill
    // would take it for a group of processes.
    if (!record.isArray() || record.size() != 5 || record[0] != kRunRecord || !isCount(record[1]) ||
        !record[2].isString() || !record[3].isInt64() || record[3].asInt64() <= 0 ||
        !record[4].isInt64()) {
        return std::nullopt;
    }
    RunningApply run;
    run.pid = static_cast<pid_t>(record[3].asInt64());
    // Catches a number that does not fit pid_t: with 32 bits, 4294967297 would turn into 1 and
    // name another process.
    if (run.pid != record[3].asInt64()) {
        return std::nullopt;
    }
    run.step = static_cast<size_t>(record[1].asUInt64());
    run.option = record[2].asString();
    run.since = static_cast<time_t>(record[4].asInt64());
    return run;
}

// kill(pid, 0): EPERM says the process is there, of another user.
bool processAlive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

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
    // A file over the limit gives no text, just as if it could not be opened.
    if (info.st_size <= kOwedFileLimitBytes) {
        text.emplace();
        if (posix::appendAll(fd, *text, static_cast<size_t>(info.st_size)) != 0) {
            text.reset();
        }
    }
    close(fd);
    return text;
}

}  // namespace

std::optional<RunningApply> runningApply()
{
    const std::optional<std::string> text = queueFileText();
    if (!text) {
        return std::nullopt;
    }
    const LineReader reader;
    std::optional<RunningApply> last;
    size_t at = 0;
    const char* begin = nullptr;
    const char* end = nullptr;
    Json::Value line;
    // No lock is held, so an append may be under way; nextLine leaves out a last line that has no
    // line break yet.
    while (nextLine(*text, at, begin, end)) {
        if (reader.read(begin, end, line)) {
            if (auto run = runRecordOf(line)) {
                last = std::move(run);
            }
        }
    }
    // A "run" record stays in the file after its run has ended, so the last one counts only while
    // its process lives. The caller's own process is not reported.
    if (last && last->pid != getpid() && processAlive(last->pid)) {
        return last;
    }
    return std::nullopt;
}

void recordRunStarting(const OwedQueue& queue, size_t step, const char* option)
{
    // The five elements must keep the order and types that runRecordOf checks, or runningApply
    // will pass over the record.
    Json::Value record(Json::arrayValue);
    record.append(kRunRecord);
    record.append(static_cast<Json::UInt64>(step));
    record.append(option);
    record.append(static_cast<Json::Int64>(getpid()));
    record.append(static_cast<Json::Int64>(time(nullptr)));
    appendRecord(queue, record);
}

void recordStepDone(const OwedQueue& queue, size_t step)
{
    // applyRecord takes exactly these two elements. If the append fails, the step is still owed at
    // the next read and is run again.
    Json::Value record(Json::arrayValue);
    record.append(kDoneRecord);
    record.append(static_cast<Json::UInt64>(step));
    appendRecord(queue, record);
}

}  // namespace VELKIndexUtils
