// SPDX-License-Identifier: MIT
#include "memory/process_memory.h"

#include <fstream>
#include <string>

namespace processmemory {

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
std::size_t statusField(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            return std::stoul(line.substr(name.size() + 1)) * 1024;
        }
    }
    return 0;
}

}  // namespace

std::size_t residentNow()
{
    return statusField("VmRSS");
}

std::size_t residentPeak()
{
    return statusField("VmHWM");
}

}  // namespace processmemory
