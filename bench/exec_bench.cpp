// SPDX-License-Identifier: MIT
// DORVUExec of the no-op indexer tool against a bare posix_spawn and waitpid
// of the same program with the same arguments and the same spawn attributes.
#include <string>

#include <benchmark/benchmark.h>

#include "platform/velk_platform.h"
#include "support/bench_device.h"
#include "support/figures.h"
#include "support/spawn_floor.h"

namespace {

void execAgainstSpawn(benchmark::State& state)
{
    benchsupport::prepareSandbox();
    benchsupport::installNoopIndexer();
    const std::string tool = testsupport::indexerToolPath();
    const char* const argv[] = {tool.c_str(), "-D",    "/volume1/share/folder",
                                "-P",         "media", nullptr};
    benchreport::runPaired(
        state,
        {{},
         [&] {
             if (DORVUExec(tool.c_str(), argv[1], argv[2], argv[3], argv[4]) != 0) {
                 benchsupport::fail("DORVUExec of the no-op tool failed");
             }
         }},
        {{}, [&] {
             if (benchsupport::spawnAndWait(tool.c_str(), argv) != 0) {
                 benchsupport::fail("the no-op tool did not exit 0");
             }
         }});
}

const bool registered = [] {
    benchreport::addFigure(
        {"exec/DORVUExec_vs_spawn", "DORVUExec of the no-op tool",
         "posix_spawn + waitpid (library's attributes)", benchreport::Target::AtMost, 1.1},
        benchmark::kMicrosecond, &execAgainstSpawn);
    return true;
}();

}  // namespace
