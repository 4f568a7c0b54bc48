// SPDX-License-Identifier: MIT
// The library's apply of the memory case, run in a process of its own, with
// the breakdown of where its memory goes printed as a table.
#ifndef VELK_BENCH_MEASURED_APPLY_H
#define VELK_BENCH_MEASURED_APPLY_H

#include <cstddef>

namespace memorycase {

// How the caller hands its two lists to onApply.
enum class CallerForm {
    ConstRef,  // onApply(const Json::Value&, const Json::Value&): the caller keeps them
    Moving,    // onApply(Json::Value&&, Json::Value&&): the apply takes them over
};

// True when this library has the moving form.
bool hasMovingForm();

// Both expect the stored list and the album folders in place, run onApply on
// the memory case over the recording fake and return the process
// exit code.

// Only the apply, so that the process's peak resident set is the apply's:
// prints the end of a table row, "<heap> MiB | <resident peak> MiB |", the
// heap being the most that onApply had in use at once beyond what was in use
// before the call.
int runMeasuredApply(std::size_t entries, CallerForm form);

// The apply in the const& form, then each of its parts on its own lists:
// prints the breakdown. The parts raise this process's resident set beyond
// the apply's peak.
int runApplyBreakdown(std::size_t entries);

}  // namespace memorycase

#endif  // VELK_BENCH_MEASURED_APPLY_H
