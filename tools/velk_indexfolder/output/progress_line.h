// SPDX-License-Identifier: MIT
// The progress line of apply and recover: on a terminal, standard error
// shows each step of the worker as it starts, on one line that is redrawn
// in place ("step 2 of 5: /photo/2024 (added), -A, 12 s"). The seconds are
// those of the step so far, redrawn every second by a ticker thread, so a
// long indexer run shows that it is still going. Nothing is drawn when
// standard error is not a terminal, or with --quiet.
#ifndef VELK_INDEXFOLDER_PROGRESS_LINE_H
#define VELK_INDEXFOLDER_PROGRESS_LINE_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

// A share path as it is shown on one line of a terminal: itself when it is
// valid UTF-8 without control characters, else as a JSON string.
std::string shownPath(const std::string& path);

// The text of the line for a step: "step K of N: PATH (SECTION), OPTION, S s".
std::string progressText(const VELKIndexUtils::WorkEvent& step, const std::string& option,
                         long seconds);

class ProgressLine {
public:
    // Shows the worker's steps from now on, unless `quiet` or standard error
    // is not a terminal.
    explicit ProgressLine(bool quiet);
    ~ProgressLine() { end(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Clears the line and stops showing: before anything else is printed.
    void end();

private:
    static void observe(void* context, const VELKIndexUtils::WorkEvent& event);
    void eventCame(const VELKIndexUtils::WorkEvent& event);
    void tick();
    void drawLocked();
    void clearLocked();

    bool on_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
    bool stopping_ = false;
    bool shown_ = false;  // the line is on the terminal now
    VELKIndexUtils::WorkEvent step_;
    std::string path_;    // of step_, which points into the worker's queue
    std::string option_;  // the run under way
    double stepSince_ = 0;
};

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_PROGRESS_LINE_H
