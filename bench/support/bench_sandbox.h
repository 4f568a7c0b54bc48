// The sandbox folder that this build's library prepends to every fixed path,
// and the few file operations the benchmarks need to lay it out.
#ifndef VELK_BENCH_SANDBOX_H
#define VELK_BENCH_SANDBOX_H

#include <string>

namespace benchsupport {

// VELK_ROOT of this build: never empty in a benchmark build.
std::string sandboxRoot();
// sandboxRoot() + absolutePath, e.g. rooted("/usr/velk/etc").
std::string rooted(const std::string& absolutePath);

// Empties the sandbox and lays out the device folders the library writes to:
// /usr/velk/etc, /usr/velk/bin, /var/run, /var/services, /var/lib/velk.
// Refuses (and exits) when VELK_ROOT is empty, so that a benchmark never
// touches the machine's own folders.
void resetSandbox();

void makeDirs(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
void removeFile(const std::string& path);
void copyExecutable(const std::string& from, const std::string& to);

// Prints the message and ends the process: a benchmark whose setup is wrong
// must not report figures.
[[noreturn]] void fail(const std::string& message);

}  // namespace benchsupport

#endif  // VELK_BENCH_SANDBOX_H
