// SPDX-License-Identifier: MIT
// A hook through which a program that runs the library sees the worker's
// steps and runs as they start, to show them as they happen (the command's
// progress line). Internal: not exported but to the command.
//
// No observer is set in the library's own use, so the worker pays one
// test of a null pointer per step and per run. The observer is called on
// the worker's thread, between the worker's own calls; it must not call
// back into the library.
#ifndef VELK_WORK_OBSERVER_H
#define VELK_WORK_OBSERVER_H

#include <cstddef>
#include <string>

namespace VELKIndexUtils {

// The names of the queue's sections, in their order (apply/owed_queue.h).
inline constexpr const char* kOwedSectionNames[] = {"deleted", "added", "updated"};

struct WorkEvent {
    enum class Kind {
        StepStarted,  // `step` of `steps`, of `section` and `path`
        RunStarted,   // `option` of the step that started last
        StepEnded,    // the step that started last
    };
    Kind kind = Kind::StepStarted;
    // Among the steps of this worker's time: the steps it has tried so far,
    // this one included, and those it has in view (tried and still to try).
    // The second grows when other applies queue steps meanwhile.
    size_t step = 0;
    size_t steps = 0;
    const char* section = "";           // "deleted", "bits", "added" or "updated"
    const std::string* path = nullptr;  // the folder's share path; null for the bit step
    const char* option = "";            // RunStarted: "-D", "-A" ("bits": the bit walk)
};

using WorkObserverFunction = void (*)(void* context, const WorkEvent& event);

// Sets the observer (null: none) and the context it is called with.
void setWorkObserver(WorkObserverFunction observer, void* context);

// Whether an observer is set, and telling it of an event.
bool workObserved();
void tellWorkObserver(const WorkEvent& event);

}  // namespace VELKIndexUtils

#endif  // VELK_WORK_OBSERVER_H
