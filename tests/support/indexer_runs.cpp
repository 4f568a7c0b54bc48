// SPDX-License-Identifier: MIT
#include "support/indexer_runs.h"

namespace testsupport {

namespace {

// Builds the two argument lines of a reindexed folder and takes the folder back out of such a
// line, both around this one suffix, so that building and parsing stay in step. A separate check
// looks for dot components in a path.
const std::string kMediaOption = " -P media";

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::string> reindexRuns(const std::string& diskPath)
{
    return {"-D " + diskPath + kMediaOption, "-A " + diskPath + kMediaOption};
}

std::string folderOfRun(const std::string& run)
{
    // The size check demands a folder of at least one character. In "-D -P media" prefix and
    // suffix share a space: 11 characters, where more than 12 are needed, and the length below
    // would wrap.
    const bool wellFormed = (startsWith(run, "-D ") || startsWith(run, "-A ")) &&
                            run.size() > 3 + kMediaOption.size() && endsWith(run, kMediaOption);
    return wellFormed ? run.substr(3, run.size() - 3 - kMediaOption.size()) : "";
}

bool hasDotComponent(const std::string& path)
{
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string component =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Whole components are compared, so "a/..b" and the empty one in "a//b" pass.
        if (component == "." || component == "..") {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
}

}  // namespace testsupport
