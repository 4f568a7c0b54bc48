// SPDX-License-Identifier: MIT
#include "output/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <json/json.h>

#include "command_interface/velk_command_interface.h"
#include "output/display_width.h"
#include "output/entry_table.h"
#include "output/json_output.h"

namespace indexfolder {

namespace {

using VELKIndexUtils::WorkEvent;

// Keeps one progress line on the terminal and redraws it in place. The constructor registers
// observe() with the library and starts the ticker thread; events then store the step and its
// option and draw, while tick() redraws so that the seconds move on. Both sides share this state
// under mutex_, which the functions ending in Locked expect to be held. end() undoes it all:
// observer first, then the line, then the thread.
double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The columns of the terminal on standard error; 80 when it does not say.
size_t terminalColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

size_t sequenceLength(unsigned char lead)
{
    // ASCII and stray continuation bytes count as one, so the loop in fitted() always moves
    // forward.
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

// The start of `text` that fits in `columns`: a line that wrapped could not
// be redrawn in place.
std::string fitted(const std::string& text, size_t columns)
{
    size_t width = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
        const size_t characterWidth = displayWidth(std::string_view(text).substr(at, length));
        if (width + characterWidth > columns) {
            break;
        }
        width += characterWidth;
        at += length;
    }
    // A sequence cut off at the end can put `at` past the size; substr() stops at the end of the
    // text.
    return text.substr(0, at);
}

void writeError(const std::string& text)
{
    VELKIndexUtils::posix::writeAll(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

std::string shownPath(const std::string& path)
{
    return printsAsItself(path) ? path : compactJson(Json::Value(path));
}

std::string progressText(const WorkEvent& step, const std::string& option, long seconds)
{
    std::string text =
        "step " + std::to_string(step.step) + " of " + std::to_string(step.steps) + ": ";
    // A step without a path is about the shares: "step 2 of 3: share index folder bits, 4 s".
    if (step.path == nullptr) {
        text += "share index folder bits";
    } else {
        text += shownPath(*step.path) + " (" + step.section + ")";
        if (!option.empty()) {
            text += ", " + option;
        }
    }
    return text + ", " + std::to_string(seconds) + " s";
}

ProgressLine::ProgressLine(bool quiet)
{
    on_ = !quiet && isatty(STDERR_FILENO) == 1;
    if (!on_) {
        return;
    }
    VELKIndexUtils::setWorkObserver(&ProgressLine::observe, this);
    ticker_ = std::thread([this] { tick(); });
}

void ProgressLine::end()
{
    // Without a line there is neither observer nor thread to undo, and a second call returns here
    // too.
    if (!on_) {
        return;
    }
    on_ = false;
    // Removed before the line is cleared, so that no later event draws it again.
    VELKIndexUtils::setWorkObserver(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock: the ticker either sees it before it waits or is already waiting when
        // notified, so the wake-up is not lost. The lock is released before join(), because the
        // ticker needs it to leave its wait.
        stopping_ = true;
        clearLocked();
    }
    wake_.notify_all();
    ticker_.join();
}

void ProgressLine::observe(void* context, const WorkEvent& event)
{
    static_cast<ProgressLine*>(context)->eventCame(event);
}

void ProgressLine::eventCame(const WorkEvent& event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    switch (event.kind) {
        case WorkEvent::Kind::StepStarted:
            step_ = event;
            path_ = event.path != nullptr ? *event.path : std::string();
            // The ticker draws from step_ after this call has returned, so the path is copied and
            // the pointer turned to the copy.
            step_.path = event.path != nullptr ? &path_ : nullptr;
            option_.clear();
            stepSince_ = secondsNow();
            drawLocked();
            break;
        case WorkEvent::Kind::RunStarted:
            // stepSince_ stays as it is: the seconds count the whole step, not the single run.
            option_ = event.option;
            drawLocked();
            break;
        case WorkEvent::Kind::StepEnded:
            // Cleared at once: what the library logs next starts a line of its own.
            clearLocked();
            break;
    }
}

// Redraws the line every second while a step is shown.
void ProgressLine::tick()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // A wake-up before the second is over does no harm: the flags are checked again, and at
        // worst the line is drawn early.
        wake_.wait_for(lock, std::chrono::seconds(1));
        if (!stopping_ && shown_) {
            drawLocked();
        }
    }
}

void ProgressLine::drawLocked()
{
    const long seconds = static_cast<long>(secondsNow() - stepSince_);
    const std::string text = progressText(step_, option_, seconds);
    // One column stays free, 79 of 80, so that the cursor does not wrap. The return goes back to
    // the start of the line, and the escape sequence erases what a longer earlier text left
    // behind.
    writeError("\r" + fitted(text, terminalColumns() - 1) + "\x1b[K");
    shown_ = true;
}

void ProgressLine::clearLocked()
{
    if (shown_) {
        writeError("\r\x1b[K");
        shown_ = false;
    }
}

}  // namespace indexfolder
