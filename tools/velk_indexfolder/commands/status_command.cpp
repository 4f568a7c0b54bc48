// SPDX-License-Identifier: MIT
// status [--json] [--watch]: the worker that carries out the queued steps,
// what it has under way and what is still owed, from a look that takes no
// lock, so that it never delays a store or the worker.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include <json/json.h>

#include "command_interface/velk_command_interface.h"
#include "commands.h"
#include "exit_status.h"
#include "output/help_text.h"
#include "output/json_output.h"
#include "output/messages.h"
#include "output/progress_line.h"
#include "output/standard_streams.h"

namespace indexfolder {

namespace {

using VELKIndexUtils::QueuedStep;
using VELKIndexUtils::RecordState;
using VELKIndexUtils::RunUnderWay;
using VELKIndexUtils::WorkStatus;

// The version of the JSON report's layout.
constexpr int kStatusReportFormat = 1;
// How often --watch looks again.
constexpr long kWatchIntervalMs = 1000;

// The one verdict on a WorkStatus: it gives the exit status, the "state" of the JSON report, and
// whether watch() goes on.
enum class Overall { Idle, Working, Owed, CannotTell };

// The order of the tests decides: what cannot be told wins even over a worker that holds the role,
// and a held role wins over the steps. Owed is what remains: not idle, and no worker known to be
// at it.
Overall overallOf(const WorkStatus& status)
{
    if (status.cannotTell()) {
        return Overall::CannotTell;
    }
    if (status.role == WorkStatus::Role::Held) {
        return Overall::Working;
    }
    return status.idle() ? Overall::Idle : Overall::Owed;
}

// Owed and CannotTell share status 1, so a script that must tell them apart needs the "state" of
// the JSON report. Working gives 4, as work is still owed then.
int exitStatusOf(Overall overall)
{
    switch (overall) {
        case Overall::Idle: return kExitSuccess;
        case Overall::Working: return kExitStoredWorkOwed;
        case Overall::Owed:
        case Overall::CannotTell: break;
    }
    return kExitNegative;
}

// These words go into the JSON report as they stand, so changing one changes what its readers must
// match.
const char* overallName(Overall overall)
{
    switch (overall) {
        case Overall::Idle: return "idle";
        case Overall::Working: return "working";
        case Overall::Owed: return "owed";
        case Overall::CannotTell: break;
    }
    return "cannotTell";
}

// Used for the queue and the journal alike in the JSON report; Unreadable leaves the switch and
// takes the last return.
const char* recordStateName(RecordState state)
{
    switch (state) {
        case RecordState::None: return "none";
        case RecordState::Read: return "read";
        case RecordState::NotARecord: return "notARecord";
        case RecordState::Unreadable: break;
    }
    return "unreadable";
}

// Gives, for example, 1970-01-01T00:00:00Z for 0. That form takes 20 characters and the
// terminator, well within the buffer. A time that gmtime_r cannot convert gives an empty text.
std::string utcTime(time_t when)
{
    struct tm parts {};
    char text[32] = "";
    if (gmtime_r(&when, &parts) != nullptr) {
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    return text;
}

// A time in the future, as after the clock was set back, counts as 0 seconds and not as a negative
// number.
long secondsSince(time_t when)
{
    const time_t now = time(nullptr);
    return now > when ? static_cast<long>(now - when) : 0;
}

// The section is copied into a string so that the comparison is of its characters and not of
// pointers. For "bits" the path is ignored.
std::string stepText(const char* section, const std::string& path)
{
    const std::string kind = section;
    return kind == "bits" ? "share index folder bits" : shownPath(path) + " (" + kind + ")";
}

// Each part begins with a comma, so the result can be put straight after the step's text, and is
// empty when nothing is known. Two failed tries of a step queued by pid 812 read ", queued by pid
// 812, 2 failed tries".
std::string queuedByText(const QueuedStep& step, const WorkStatus& status)
{
    std::string text;
    if (step.queuedBy > 0) {
        text += ", queued by pid " + std::to_string(step.queuedBy);
        // The pids are compared only while the role is held; otherwise workerPid names no running
        // worker to match.
        if (status.role == WorkStatus::Role::Held && step.queuedBy == status.workerPid) {
            text += " (the worker)";
        }
    }
    if (step.failedTries > 0) {
        text += ", " + std::to_string(step.failedTries) +
                (step.failedTries == 1 ? " failed try" : " failed tries");
        // A lastTry of 0 stands for no recorded time, and would otherwise print as 1970.
        if (step.lastTry != 0) {
            text += ", the last at " + utcTime(step.lastTry);
        }
    }
    return text;
}

// The seconds are counted up to the moment of the call, so each redraw of watch() shows them
// grown.
std::string runText(const RunUnderWay& run)
{
    return stepText(run.section, run.path) + ", " +
           (run.option == "bits" ? std::string("the bit walk") : "run " + run.option) + " for " +
           std::to_string(secondsSince(run.since)) + " s (since " + utcTime(run.since) + ")";
}

// Free and CannotTell return at once, so the run under way is told only for a held role. A held
// role may come without a pid or a start time, and each is then worded around or left out.
std::string workerText(const WorkStatus& status)
{
    switch (status.role) {
        case WorkStatus::Role::Free: return "No worker runs.\n";
        case WorkStatus::Role::CannotTell:
            return "Worker: whether one runs cannot be told (" + status.roleProblemPath + ": " +
                   std::strerror(status.roleError) + ").\n";
        case WorkStatus::Role::Held: break;
    }
    std::string text = "Worker: ";
    text += status.workerPid > 0 ? "pid " + std::to_string(status.workerPid)
                                 : std::string("one runs (its pid cannot be told here)");
    if (status.workerSince) {
        text += ", since " + utcTime(*status.workerSince) + " (" +
                std::to_string(secondsSince(*status.workerSince)) + " s)";
    }
    text += ".\n";
    if (status.run) {
        text += "Under way: " + runText(*status.run) + ".\n";
    }
    return text;
}

// Called only for NotARecord and Unreadable. The first is told as a lasting state that the next
// apply or recover clears away, the second as a failure to read at this moment.
std::string recordProblemText(const char* path, RecordState state, const std::string& problem)
{
    if (state == RecordState::Unreadable) {
        return std::string(path) + " cannot be read now (" + problem + ")";
    }
    return std::string(path) + " cannot be read as a record of owed work (" + problem +
           "): the next apply or recover sets it aside";
}

// `limit`: how many steps are listed at most (0: all).
std::string statusText(const WorkStatus& status, size_t limit)
{
    const char* queuePath = VELKIndexUtils::paths::kOwedQueueFile;
    const char* journalPath = VELKIndexUtils::paths::kJournalFile;
    std::string text = workerText(status);
    // Told whatever the role is: a stray run belongs to an earlier worker, so it can be there with
    // or without a present one.
    if (status.strayRun) {
        text += "A run of a worker that is gone (pid " + std::to_string(status.strayRun->pid) +
                ") may still be going: " + runText(*status.strayRun) +
                "; the next worker waits for it.\n";
    }
    const bool working = status.role == WorkStatus::Role::Held;
    // Tested before the empty list of steps: a queue that could not be read must not come out as
    // "Nothing is owed."
    if (status.queue == RecordState::NotARecord || status.queue == RecordState::Unreadable) {
        text += "Owed: cannot be told: " +
                recordProblemText(queuePath, status.queue, status.queueProblem) + ".\n";
    } else if (status.steps.empty()) {
        text += working ? "Queued: nothing more.\n" : "Nothing is owed.\n";
    } else {
        text += std::string(working ? "Queued" : "Owed, with no worker to carry it out") + " (" +
                std::to_string(status.steps.size()) + "):\n";
        size_t listed = 0;
        for (const QueuedStep& step : status.steps) {
            // With a limit of 3 and 5 steps, three are listed and the line says "... and 2 more".
            // When the steps just fit the limit, the loop ends first and no such line appears.
            if (limit != 0 && listed == limit) {
                text += "  ... and " + std::to_string(status.steps.size() - listed) + " more\n";
                break;
            }
            const bool underWay = status.run && status.run->id == step.id;
            text += "  " + stepText(step.section, step.path) + (underWay ? ", under way" : "") +
                    queuedByText(step, status) + "\n";
            ++listed;
        }
    }
    if (status.unreadableSteps != 0) {
        text += std::to_string(status.unreadableSteps) + " step line(s) of " + queuePath +
                " do not read; the next worker drops them (the system log will quote them).\n";
    }
    // A journal in state None adds no text; the two states left after Read and None are the ones
    // recordProblemText() words.
    if (status.journal == RecordState::Read) {
        text += std::string(journalPath) +
                ": a journal of an earlier release owes work; the next apply or recover takes "
                "it over (its steps are not listed).\n";
    } else if (status.journal != RecordState::None) {
        text += "Owed: cannot be told: " +
                recordProblemText(journalPath, status.journal, status.journalProblem) + ".\n";
    }
    // Offered only when the role is known to be free: when that cannot be told, a worker may
    // already be carrying the work out.
    if (!working && !status.idle() && status.role == WorkStatus::Role::Free) {
        text += "'velk-indexfolder recover' carries out what is owed.\n";
    }
    return text;
}

// Both arguments are evaluated before the call, so a caller must pass a value that can be built
// even when it is absent, as value_or(0) does for the worker's start.
Json::Value orNull(bool present, const Json::Value& value)
{
    return present ? value : Json::Value();
}

// Times are seconds since the epoch, unlike the UTC text of runText(). The braces around pid and
// since make the compiler refuse a type that Json::Int64 could not hold.
Json::Value runJson(const RunUnderWay& run)
{
    Json::Value json(Json::objectValue);
    json["id"] = static_cast<Json::UInt64>(run.id);
    json["kind"] = run.section;
    json["path"] = orNull(!run.path.empty(), run.path);
    json["option"] = run.option;
    json["pid"] = Json::Int64{run.pid};
    json["since"] = Json::Int64{run.since};
    json["seconds"] = Json::Int64{secondsSince(run.since)};
    return json;
}

Json::Value recordJson(const char* path, RecordState state, const std::string& problem)
{
    Json::Value json(Json::objectValue);
    json["path"] = path;
    json["state"] = recordStateName(state);
    json["problem"] = orNull(!problem.empty(), problem);
    return json;
}

// Every key is set in every case, with null for what does not apply, so a reader can tell "none"
// from a key it does not know.
Json::Value statusJson(const WorkStatus& status)
{
    Json::Value json(Json::objectValue);
    json["formatVersion"] = kStatusReportFormat;
    json["state"] = overallName(overallOf(status));
    // A default Json::Value is null and stays so unless the role is held; the same goes for
    // `untold` below.
    Json::Value worker;
    if (status.role == WorkStatus::Role::Held) {
        worker = Json::Value(Json::objectValue);
        worker["pid"] = orNull(status.workerPid > 0, Json::Int64{status.workerPid});
        worker["since"] =
            orNull(status.workerSince.has_value(), Json::Int64{status.workerSince.value_or(0)});
    }
    json["worker"] = worker;
    Json::Value untold;
    if (status.role == WorkStatus::Role::CannotTell) {
        untold = Json::Value(Json::objectValue);
        untold["path"] = status.roleProblemPath;
        untold["problem"] = std::strerror(status.roleError);
    }
    json["workerCannotBeTold"] = untold;
    json["run"] = status.run ? runJson(*status.run) : Json::Value();
    json["strayRun"] = status.strayRun ? runJson(*status.strayRun) : Json::Value();
    json["queue"] =
        recordJson(VELKIndexUtils::paths::kOwedQueueFile, status.queue, status.queueProblem);
    // A reference into the report, so the items appended go straight into it. All steps are given
    // here; the limit is for the text alone.
    Json::Value& steps = json["steps"] = Json::Value(Json::arrayValue);
    for (const QueuedStep& step : status.steps) {
        Json::Value item(Json::objectValue);
        item["id"] = static_cast<Json::UInt64>(step.id);
        item["kind"] = step.section;
        item["path"] = orNull(!step.path.empty(), step.path);
        item["queuedBy"] = orNull(step.queuedBy > 0, Json::Int64{step.queuedBy});
        item["failedTries"] = step.failedTries;
        item["lastTry"] = orNull(step.lastTry != 0, Json::Int64{step.lastTry});
        // False for each step when no run is under way; otherwise true for the step whose id the
        // run carries.
        item["underWay"] = status.run && status.run->id == step.id;
        steps.append(item);
    }
    json["unreadableSteps"] = static_cast<Json::UInt64>(status.unreadableSteps);
    json["journal"] =
        recordJson(VELKIndexUtils::paths::kJournalFile, status.journal, status.journalProblem);
    return json;
}

// The rows of the terminal on standard output; 24 when it does not say.
size_t terminalRows()
{
    winsize size{};
    // A terminal may answer the call and still give 0 rows, so the count is tested as well.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
        return size.ws_row;
    }
    return 24;
}

// Redraws the status until no worker runs; the last status drawn gives the
// exit status.
int watch()
{
    // Each round takes a fresh look, so steps and worker may change between two drawings. It ends
    // on the first look that is not Working, so the result is 0 or 1, or 3 when the output cannot
    // be written, and never 4.
    for (;;) {
        const WorkStatus status = VELKIndexUtils::readWorkStatus();
        const Overall overall = overallOf(status);
        // The header lines and the note after the steps take up to eight rows.
        const size_t rows = terminalRows();
        // 24 rows leave 16 steps, 12 leave 4, and 11 or fewer give 3. The test also keeps the
        // unsigned subtraction from wrapping round on a very small terminal.
        const size_t limit = rows > 11 ? rows - 8 : 3;
        // The escape sequences move the cursor to the top left and clear from there on, so that a
        // shorter status leaves no old lines below it.
        if (!writeStandardOutput("\x1b[H\x1b[J" + statusText(status, limit))) {
            return kExitFailure;
        }
        if (overall != Overall::Working) {
            return exitStatusOf(overall);
        }
        // Splits the milliseconds into whole seconds and nanoseconds: 1000 gives 1 and 0, 1500
        // would give 1 and 500000000.
        const timespec pause{kWatchIntervalMs / 1000, (kWatchIntervalMs % 1000) * 1000000L};
        // A signal may cut the pause short; the status is then just redrawn sooner.
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

int runStatus(const Invocation& invocation)
{
    if (invocation.has(Option::Watch)) {
        // Refused before any look at the status. With both options given, the message names
        // --json.
        if (invocation.has(Option::Json) || invocation.has(Option::Quiet)) {
            // It redraws a screen for a person.
            reportError(std::string("options '--watch' and '") +
                        (invocation.has(Option::Json) ? "--json" : "--quiet") +
                        "' exclude each other");
            writeStandardError(tryHelpText("status"));
            return kExitUnusable;
        }
        // In a file or a pipe the escape sequences would end up as text among the repeated
        // reports.
        if (isatty(STDOUT_FILENO) != 1) {
            reportError(
                "--watch redraws a terminal, and standard output is not one; run status "
                "without --watch to print the status once");
            return kExitUnusable;
        }
        return watch();
    }
    // One look serves both the exit status and the report, so the two cannot disagree.
    const WorkStatus status = VELKIndexUtils::readWorkStatus();
    const int exitStatus = exitStatusOf(overallOf(status));
    // Comes before the test for --json, so with both options nothing is printed and the exit
    // status is the whole answer.
    if (invocation.has(Option::Quiet)) {
        return exitStatus;
    }
    if (invocation.has(Option::Json)) {
        return printAndExit(jsonDocument(statusJson(status)), exitStatus);
    }
    return printAndExit(statusText(status, 0), exitStatus);
}

}  // namespace indexfolder
