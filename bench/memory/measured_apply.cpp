// SPDX-License-Identifier: MIT
#include "memory/measured_apply.h"

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <velk/indexutils.h>

#include "memory/heap_counter.h"
#include "memory/memory_case.h"
#include "memory/process_memory.h"
#include "support/bench_device.h"

namespace memorycase {

namespace {

using VELKIndexUtils::IndexFolderAction;

// Whether the class has onApply(Json::Value&&, Json::Value&&); a call with
// two rvalues binds to the const& form when it has not.
template <typename Action, typename = void>
struct HasMovingApply : std::false_type {
};
// The cast names one exact signature, so it picks that overload of onApply; without such an
// overload the substitution fails and the primary template's false stands. A plain call could not
// tell the two apart.
template <typename Action>
struct HasMovingApply<
    Action, std::void_t<decltype(static_cast<int (Action::*)(Json::Value&&, Json::Value&&)>(
                &Action::onApply))>> : std::true_type {
};

double mib(std::size_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void row(const std::string& part, std::size_t entries, std::size_t bytes)
{
    std::printf("| %s | %zu | %.1f MiB |\n", part.c_str(), entries, mib(bytes));
}

// The heap that `make`'s result holds while it is alive.
template <typename Make>
std::size_t heldBy(Make make)
{
    // The result is bound to a local, which is destroyed only after the return expression is
    // evaluated; a temporary would already be gone at the second reading. What `make` frees before
    // it returns does not count.
    const std::size_t before = heapcounter::bytesInUse();
    auto held = make();
    return heapcounter::bytesInUse() - before;
}

std::size_t sizeOf(const Json::Value& list)
{
    // Measures a fresh deep copy of the list, not the list itself, and frees it again before
    // returning.
    return heldBy([&] { return Json::Value(list); });
}

void requireOutcome(const IndexFolderAction& action, int result, std::size_t entries)
{
    // For 100,000 entries the stored list holds paths 0 to 99,999 and the new one 50,000 to
    // 149,999. That makes 50,000 each of added, updated and deleted entries, and 2 * 150,000 =
    // 300,000 indexer runs.
    const std::size_t half = entries / 2;
    const std::size_t runs = 2 * (action.addedFolders.size() + action.updatedFolders.size() +
                                  action.deletedFolders.size());
    if (result != 0 || action.newFolders.size() != entries || action.oldFolders.size() != entries ||
        action.changedFolders.size() != entries || action.addedFolders.size() != half ||
        action.updatedFolders.size() != half || action.deletedFolders.size() != half ||
        indexerRunCount() != runs) {
        benchsupport::fail("the measured apply did not do the whole apply");
    }
}

// Sizes in bytes, zero until measured. runMeasuredApply fills the caller, apply, resident and list
// figures; only runApplyBreakdown goes on to the save, text, filter, classification and open
// figures.
struct Measured {
    std::size_t callerNew = 0, callerChanged = 0;
    std::size_t applyPeak = 0, applyKeeps = 0;
    std::size_t residentBefore = 0, residentPeak = 0;
    std::size_t newFolders = 0, oldFolders = 0, changedFolders = 0;
    std::size_t added = 0, updated = 0, deleted = 0;
    std::size_t savePeak = 0, styledText = 0, styledPeak = 0;
    std::size_t classifyPeak = 0, filterPeak = 0;
    std::size_t openPeak = 0, openKeeps = 0;

    std::size_t sixLists() const
    {
        // Meaningful only once all six list sizes have been taken with sizeOf.
        return newFolders + oldFolders + changedFolders + added + updated + deleted;
    }
};

// The apply itself, from the caller's two lists.
std::unique_ptr<IndexFolderAction> measureApply(std::size_t entries, CallerForm form, Measured& m)
{
    auto callerNew = std::make_unique<Json::Value>();
    auto callerChanged = std::make_unique<Json::Value>();
    // This is the peak while the list is built, so temporaries made on the way count too, and the
    // figure can exceed what the finished list holds.
    m.callerNew = heapcounter::peakDuring([&] { *callerNew = newList(entries); });
    m.callerChanged = heapcounter::peakDuring([&] { *callerChanged = changedEntries(entries); });

    m.residentBefore = processmemory::residentNow();
    // Created before the baseline is read, so that the object itself does not count as heap the
    // apply uses or keeps.
    auto action = std::make_unique<IndexFolderAction>();
    const std::size_t before = heapcounter::bytesInUse();
    int result = -1;
    // peakDuring restarts the high-water mark here; otherwise the building of the caller's lists
    // could pass for the apply's peak.
    m.applyPeak = heapcounter::peakDuring([&] {
        result = form == CallerForm::Moving
                     ? action->onApply(std::move(*callerNew), std::move(*callerChanged))
                     : action->onApply(*callerNew, *callerChanged);
    });
    // In the moving form the caller's lists are already part of `before`, so what the object took
    // over from them does not show up in this figure.
    m.applyKeeps = heapcounter::bytesInUse() - before;
    // Read straight after the apply: a process's peak never falls again, and the list copies that
    // the callers of this function make next could raise it.
    m.residentPeak = processmemory::residentPeak();
    requireOutcome(*action, result, entries);
    return action;  // the caller's lists go here
}

// The parts of the apply one at a time, on the apply's own lists.
void measureParts(IndexFolderAction& action, Measured& m)
{
    // Each copy is freed before the next is made, so the sizes do not add up in the heap.
    m.newFolders = sizeOf(action.newFolders);
    m.oldFolders = sizeOf(action.oldFolders);
    m.changedFolders = sizeOf(action.changedFolders);
    m.added = sizeOf(action.addedFolders);
    m.updated = sizeOf(action.updatedFolders);
    m.deleted = sizeOf(action.deletedFolders);

    // Only the returned string counts here; the peak on the next line also takes in the buffers
    // used while it is made.
    m.styledText = heldBy([&] { return action.newFolders.toStyledString(); });
    m.styledPeak = heapcounter::peakDuring([&] { action.newFolders.toStyledString(); });
    // The same text as the apply stored, so the file stays as it was.
    m.savePeak =
        heapcounter::peakDuring([&] { VELKIndexUtils::IndexFolderConfSave(action.newFolders); });
    // The copy is made inside the measured run on purpose, so it counts in the figure, as the
    // table's caption says. It also keeps the filter away from the action's own list.
    m.filterPeak = heapcounter::peakDuring([&] {
        Json::Value copy = action.newFolders;
        action.checkFoldersExist(copy);
    });
    // The three input lists are copied before the measurement starts, so the peak covers only what
    // the classification itself allocates. A separate object leaves the result lists of `action`
    // as the apply made them.
    IndexFolderAction probe;
    probe.oldFolders = action.oldFolders;
    probe.newFolders = action.newFolders;
    probe.changedFolders = action.changedFolders;
    m.classifyPeak = heapcounter::peakDuring([&] {
        probe.setUpdatedIndexFolders();
        probe.setDeletedIndexFolders();
    });
}

void measureOpen(Measured& m)
{
    // The list is read twice: once to see what the returned list holds, once for the highest use
    // on the way there.
    m.openKeeps = heldBy([] { return VELKIndexUtils::IndexFolderConfOpen(); });
    m.openPeak = heapcounter::peakDuring([] { VELKIndexUtils::IndexFolderConfOpen(); });
}

void print(const Measured& m, std::size_t entries)
{
    const std::size_t half = entries / 2;
    // Three full lists and three half lists: 450,000 entries for an apply of 100,000.
    const std::size_t lists = 3 * entries + 3 * half;
    std::printf("| part | entries | heap |\n|---|---|---|\n");
    row("caller's new list (argument; not the apply's)", entries, m.callerNew);
    row("caller's changed entries (argument; not the apply's)", entries, m.callerChanged);
    row("`newFolders`", entries, m.newFolders);
    row("`oldFolders` (the parsed stored list)", entries, m.oldFolders);
    row("`changedFolders`", entries, m.changedFolders);
    row("`addedFolders`", half, m.added);
    row("`updatedFolders`", half, m.updated);
    row("`deletedFolders`", half, m.deleted);
    row("**the six lists**", lists, m.sixLists());
    row("styled text of `newFolders` (the string `toStyledString` returns; the save streams it)",
        entries, m.styledText);
    row("peak of `toStyledString` (stream buffer, its copy, the result; not made by the save)",
        entries, m.styledPeak);
    row("peak of the save (`IndexFolderConfSave`)", entries, m.savePeak);
    row("peak of `IndexFolderConfOpen` (file text and the list it builds)", entries, m.openPeak);
    row("of which the parsed list it returns", entries, m.openKeeps);
    row("peak of `checkFoldersExist` on a copy of `newFolders` (copy and kept list)", entries,
        m.filterPeak);
    // The three result lists hold half the entries each, which for an even count is entries +
    // half: 150,000 for 100,000.
    row("peak of the classification (three result lists and the path sets)", entries + half,
        m.classifyPeak);
    row("**peak of `onApply`** beyond the caller's lists (measured)", lists, m.applyPeak);
    row("heap the object keeps after `onApply`", lists, m.applyKeeps);
    std::printf("\nper entry: %.0f bytes of heap in a list, %.0f bytes of styled text\n",
                static_cast<double>(m.newFolders) / static_cast<double>(entries),
                static_cast<double>(m.styledText) / static_cast<double>(entries));
    // Within 1 %, the peak is the save made while all six lists are alive.
    const std::size_t sixListsAndSave = m.sixLists() + m.savePeak;
    // Only a sum more than 1 % below the peak gives the other verdict: against a peak of 200 MiB,
    // 199 MiB is enough and 197 MiB is not.
    const bool peakIsTheSave =
        static_cast<double>(sixListsAndSave) >= 0.99 * static_cast<double>(m.applyPeak);
    std::printf(
        "the six lists + the save's peak = %.1f MiB, against the measured peak of onApply "
        "of %.1f MiB: %s\n",
        mib(sixListsAndSave), mib(m.applyPeak),
        peakIsTheSave ? "the peak is the save, with all six lists alive"
                      : "the peak lies elsewhere, beyond the six lists and the save");
}

}  // namespace

bool hasMovingForm()
{
    // Settled at compile time by the library header this program is built with.
    return HasMovingApply<IndexFolderAction>::value;
}

int runMeasuredApply(std::size_t entries, CallerForm form)
{
    // Must come before the apply: it sets up the shares and zeroes the run count that
    // requireOutcome checks.
    registerShares(entries);
    Measured m;
    auto action = measureApply(entries, form, m);
    // What the apply must hold at once: the six lists (the caller's two, the
    // stored list, a copy of each classified entry). Moving, the caller's
    // two were in use before the apply and count in neither figure.
    m.newFolders = sizeOf(action->newFolders);
    m.oldFolders = sizeOf(action->oldFolders);
    m.changedFolders = sizeOf(action->changedFolders);
    m.added = sizeOf(action->addedFolders);
    m.updated = sizeOf(action->updatedFolders);
    m.deleted = sizeOf(action->deletedFolders);
    const std::size_t callers = m.callerNew + m.callerChanged;
    // With six lists of 90 MiB and caller's lists of 40 MiB, the moving form must hold 50 MiB
    // more. The comparison guards the unsigned subtraction, which would wrap to a huge number if
    // the caller's figures were the larger.
    const std::size_t mustHold = form == CallerForm::Moving && m.sixLists() > callers
                                     ? m.sixLists() - callers
                                     : m.sixLists();
    // Completes the table row that the parent process began with the caption, so nothing else may
    // be printed to standard output before it.
    std::printf("%.1f MiB | %.1f MiB | %.2fx | %.1f MiB |\n", mib(m.applyPeak), mib(mustHold),
                static_cast<double>(m.applyPeak) / static_cast<double>(mustHold),
                mib(m.residentPeak));
    return 0;
}

int runApplyBreakdown(std::size_t entries)
{
    registerShares(entries);
    Measured m;
    {
        // The const& form is needed here: print compares the apply's peak with all six lists, and
        // in the moving form two of them would be in the baseline already. The block's end frees
        // the action before the stored list is read again.
        auto action = measureApply(entries, CallerForm::ConstRef, m);
        measureParts(*action, m);
    }
    measureOpen(m);
    print(m, entries);
    return 0;
}

}  // namespace memorycase
