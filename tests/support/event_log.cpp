// SPDX-License-Identifier: MIT
#include "support/test_support.h"

namespace testsupport {

namespace {

// Keeps one list of event strings for the whole process, in the order they were recorded. Readers
// get copies, so clearing the log leaves earlier results intact.
std::vector<std::string>& eventLog()
{
    static std::vector<std::string> log;
    return log;
}

}  // namespace

void recordEvent(const std::string& event)
{
    eventLog().push_back(event);
}

std::vector<std::string> events()
{
    return eventLog();
}

std::vector<std::string> eventsStartingWith(const std::vector<std::string>& prefixes)
{
    std::vector<std::string> matching;
    for (const auto& event : eventLog()) {
        for (const auto& prefix : prefixes) {
            if (event.compare(0, prefix.size(), prefix) == 0) {
                matching.push_back(event);
                // An event that starts with two of the prefixes is still listed once.
                break;
            }
        }
    }
    return matching;
}

void clearEvents()
{
    eventLog().clear();
}

}  // namespace testsupport
