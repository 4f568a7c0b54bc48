// SPDX-License-Identifier: MIT
// Memory of an apply at 100,000 entries. Each step runs in a child process
// forked from a parent that never holds a list, so that nothing else counts
// (and so that it works under qemu-user, which cannot start a program built
// for another machine): one child lays out the sandbox and the stored list,
// one per form of onApply runs the apply and prints its heap at the peak and
// its peak resident set, and a last one runs the apply again and measures
// its parts one by one: where the memory goes.
//   velk_apply_peak_memory [entries]
//   velk_apply_peak_memory --prepare-command <entries> <new list> <changed entries>
//       lays out the command's apply (memory/memory_case.h), for a
//       measurement of velk-indexfolder from outside
//   velk_apply_peak_memory --prepare-growth <entries> <new list>
//       lays out the command's growth apply (memory/memory_case.h), for
//       velk_indexfolder_over_fake
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "memory/measured_apply.h"
#include "memory/memory_case.h"
#include "support/bench_device.h"
#include "support/child_process.h"

namespace {

constexpr std::size_t kDefaultEntries = 100000;
constexpr const char kPrepareCommandFlag[] = "--prepare-command";
constexpr const char kPrepareGrowthFlag[] = "--prepare-growth";

// Runs `body` in a forked child and waits for it; the child's exit code is
// what `body` returns. What either has printed is flushed first, so that
// the table comes out in order.
void inChild(const std::function<int()>& body)
{
    std::fflush(stdout);
    const pid_t pid = testsupport::startChild([&body] {
        const int code = body();
        std::fflush(stdout);
        return code;
    });
    if (!testsupport::exitedWith(testsupport::waitForChild(pid), 0)) {
        benchsupport::fail("a measuring child failed");
    }
}

void prepare(std::size_t entries)
{
    inChild([entries] {
        memorycase::prepareStoredList(entries);
        return 0;
    });
}

void measureForm(const char* caption, memorycase::CallerForm form, std::size_t entries)
{
    prepare(entries);
    std::printf("| %s | ", caption);
    inChild([entries, form] { return memorycase::runMeasuredApply(entries, form); });
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], kPrepareCommandFlag) == 0) {
        memorycase::prepareCommandApply(std::strtoul(argv[2], nullptr, 10), argv[3], argv[4]);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], kPrepareGrowthFlag) == 0) {
        memorycase::prepareGrowthApply(std::strtoul(argv[2], nullptr, 10), argv[3]);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr,
                     "usage: velk_apply_peak_memory [entries]\n"
                     "       velk_apply_peak_memory %s <entries> <new list> <changed entries>\n"
                     "       velk_apply_peak_memory %s <entries> <new list>\n",
                     kPrepareCommandFlag, kPrepareGrowthFlag);
        return 2;
    }
    const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultEntries;
    std::printf(
        "### Memory of an apply with %zu entries in the stored list, the new list and the "
        "changed entries\n\n"
        "| form of onApply | heap at the peak of onApply, beyond what was in use before | "
        "what it must hold (the lists it keeps, less the caller's when it takes them over) | "
        "peak against what it must hold | peak resident set of the process |\n"
        "|---|---|---|---|---|\n",
        entries);
    measureForm("`const&` (the caller keeps its lists)", memorycase::CallerForm::ConstRef, entries);
    if (memorycase::hasMovingForm()) {
        measureForm("moving (the apply takes the caller's lists over)",
                    memorycase::CallerForm::Moving, entries);
    } else {
        std::printf("| moving | not in this library | | | |\n");
    }
    std::printf("\n");
    prepare(entries);
    inChild([entries] { return memorycase::runApplyBreakdown(entries); });
    return 0;
}
