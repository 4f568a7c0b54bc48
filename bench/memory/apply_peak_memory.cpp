// Peak memory of an apply at 100,000 entries. The parent lays out the
// sandbox and the stored list, then runs the apply in a child process and
// reads the child's peak resident set from getrusage(RUSAGE_CHILDREN), so
// that nothing the parent allocated counts. A second child runs the apply
// again and measures its parts one by one: where the memory goes.
//   velk_apply_peak_memory [entries]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

#include <velk/indexutils.h>

#include "memory/measured_apply.h"
#include "memory/memory_case.h"
#include "support/bench_sandbox.h"

extern char** environ;

namespace {

constexpr std::size_t kDefaultEntries = 100000;
constexpr const char kApplyFlag[] = "--apply";
constexpr const char kBreakdownFlag[] = "--breakdown";

void prepareStoredList(std::size_t entries)
{
    benchsupport::resetSandbox();
    memorycase::createAlbumFolders();
    if (VELKIndexUtils::IndexFolderConfSave(memorycase::storedList(entries)) != 0) {
        benchsupport::fail("cannot save the stored list");
    }
}

void runChild(const char* self, const char* flag, std::size_t entries)
{
    const std::string count = std::to_string(entries);
    const char* const argv[] = {self, flag, count.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char* const*>(argv),
                    environ) != 0) {
        benchsupport::fail("cannot start the measured apply");
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            benchsupport::fail("waitpid failed");
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        benchsupport::fail(std::string("the child ") + flag + " failed");
    }
}

// The largest peak resident set of the children waited for so far.
double childrenPeakMiB()
{
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], kApplyFlag) == 0) {
        return memorycase::runMeasuredApply(std::strtoul(argv[2], nullptr, 10));
    }
    if (argc == 3 && std::strcmp(argv[1], kBreakdownFlag) == 0) {
        return memorycase::runApplyBreakdown(std::strtoul(argv[2], nullptr, 10));
    }
    const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultEntries;
    std::printf(
        "### Peak memory of an apply with %zu entries in the stored list, the new "
        "list and the changed entries\n\n",
        entries);
    std::fflush(stdout);
    prepareStoredList(entries);
    runChild(argv[0], kApplyFlag, entries);
    std::printf("**peak resident set of the apply process** (ru_maxrss of the child): %.1f MiB\n\n",
                childrenPeakMiB());
    std::fflush(stdout);
    prepareStoredList(entries);
    runChild(argv[0], kBreakdownFlag, entries);
    return 0;
}
