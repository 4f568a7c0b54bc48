// SPDX-License-Identifier: MIT
// Linked into velk_indexfolder_over_fake, the command built over the tests'
// recording fake of the platform: before main runs, the fake is given the
// shares of the growth apply that velk_apply_peak_memory --prepare-growth
// laid out (memory/memory_case.h). Its DORVUExec starts nothing, and its log
// of calls is emptied at every indexer run, so that two million recorded
// runs do not count in the command's memory.
#include "memory/memory_case.h"

namespace {

const bool registered = [] {
    memorycase::registerShares(memorycase::growthEntries());
    return true;
}();

}  // namespace
