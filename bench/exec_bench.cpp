// DORVUExec of a program that exits at once against a bare posix_spawn and
// waitpid of the same program with the same arguments.
#include <benchmark/benchmark.h>

#include "platform/velk_platform.h"
#include "support/bare_spawn.h"
#include "support/bench_sandbox.h"
#include "support/pair_report.h"
#include "support/paired_run.h"

namespace {

constexpr const char kProgram[] = "/bin/true";

const char* const kArguments[] = {kProgram, "-D", "/volume1/share/folder", "-P", "media", nullptr};

void execAgainstSpawn(benchmark::State& state)
{
    benchsupport::runPaired(state,
                            {{},
                             [] {
                                 if (DORVUExec(kProgram, kArguments[1], kArguments[2],
                                               kArguments[3], kArguments[4]) != 0) {
                                     benchsupport::fail("DORVUExec of /bin/true failed");
                                 }
                             }},
                            {{}, [] {
                                 if (benchsupport::spawnAndWait(kProgram, kArguments) != 0) {
                                     benchsupport::fail("/bin/true did not exit 0");
                                 }
                             }});
}

const bool registered = [] {
    benchsupport::registerPaired("exec/DORVUExec_vs_spawn/bin_true", &execAgainstSpawn,
                                 benchmark::kMicrosecond);
    benchreport::addComparison(
        {"DORVUExec vs bare posix_spawn + waitpid", "exec/DORVUExec_vs_spawn/bin_true",
         "floor: posix_spawn + waitpid of /bin/true", benchreport::Target::AtMost, 1.1, true});
    return true;
}();

}  // namespace
