// SPDX-License-Identifier: MIT
#include "support/platform_variants.h"

#include <stdexcept>

#include "support/test_support.h"

namespace testsupport {

namespace {

struct Named {
    const char* name;
    const char* testName;
};

// Paired by index with kExecVariants below: everyVariant() reads both with the same counter, so an
// entry added, removed or moved in one needs the same change in the other.
const Named kExecNames[] = {
    {"waits, 0 on success", "WaitsZeroOnSuccess"},
    {"returns at once", "ReturnsAtOnce"},
    {"returns a pid", "ReturnsAPid"},
    {"always 0", "AlwaysZero"},
    {"always -1", "AlwaysMinusOne"},
};
const ExecVariant kExecVariants[] = {ExecVariant::WaitsZeroOnSuccess, ExecVariant::ReturnsAtOnce,
                                     ExecVariant::ReturnsPid, ExecVariant::AlwaysZero,
                                     ExecVariant::AlwaysMinusOne};

// Paired by index with kErrCodeVariants in the same way.
const Named kErrCodeNames[] = {
    {"ENOENT", "ENOENT"},
    {"device code 0x1A00", "DeviceCode0x1A00"},
    {"no code", "NoCode"},
    {"stale code 0x1404", "StaleCode0x1404"},
};
const ErrCodeVariant kErrCodeVariants[] = {ErrCodeVariant::Enoent, ErrCodeVariant::DeviceCode,
                                           ErrCodeVariant::NoCode, ErrCodeVariant::StaleCode};

// Crosses the two tables with the error codes as the inner loop, so the row at index exec * 4 +
// code is that pair: index 6 is exec 1 with code 2, "returns at once, no code", tested as
// "ReturnsAtOnce_NoCode".
std::vector<PlatformVariant> everyVariant()
{
    std::vector<PlatformVariant> rows;
    for (size_t exec = 0; exec < std::size(kExecVariants); ++exec) {
        for (size_t code = 0; code < std::size(kErrCodeVariants); ++code) {
            rows.push_back(
                {std::string(kExecNames[exec].name) + ", " + kErrCodeNames[code].name,
                 std::string(kExecNames[exec].testName) + "_" + kErrCodeNames[code].testName,
                 kExecVariants[exec], kErrCodeVariants[code]});
        }
    }
    return rows;
}

const char* hostExecWord(ExecVariant exec)
{
    switch (exec) {
        case ExecVariant::WaitsZeroOnSuccess: return "waits";
        case ExecVariant::ReturnsAtOnce: return "returns-at-once";
        case ExecVariant::ReturnsPid: return "returns-pid";
        case ExecVariant::AlwaysZero:
        case ExecVariant::AlwaysMinusOne: break;
    }
    return nullptr;
}

// Both halves must fit, which leaves three of the rows: the three exec variants that have a word,
// each with ENOENT.
bool onHost(const PlatformVariant& variant)
{
    return hostExecWord(variant.exec) != nullptr && variant.errCode == ErrCodeVariant::Enoent;
}

}  // namespace

const std::vector<PlatformVariant>& platformVariants()
{
    // Built once, at the first call, and kept until the program ends, so references to its rows,
    // such as those platformVariant() returns, stay valid.
    static const std::vector<PlatformVariant> rows = everyVariant();
    return rows;
}

std::vector<PlatformVariant> platformVariantsOf(ExecVariant exec)
{
    std::vector<PlatformVariant> rows;
    for (const PlatformVariant& row : platformVariants()) {
        if (row.exec == exec) {
            rows.push_back(row);
        }
    }
    return rows;
}

// A linear search that accepts either spelling, "returns a pid, ENOENT" or "ReturnsAPid_ENOENT".
// The row returned belongs to the shared table and is no copy.
const PlatformVariant& platformVariant(const std::string& name)
{
    for (const PlatformVariant& row : platformVariants()) {
        if (row.name == name || row.testName == name) {
            return row;
        }
    }
    throw std::out_of_range("no platform variant named " + name);
}

std::vector<PlatformVariant> hostPlatformVariants()
{
    std::vector<PlatformVariant> rows;
    for (const PlatformVariant& row : platformVariants()) {
        if (onHost(row)) {
            rows.push_back(row);
        }
    }
    return rows;
}

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes.
void PrintTo(const PlatformVariant& variant, std::ostream* out)
{
    *out << variant.name;
}

std::string hostExecModePath()
{
    return rooted("/var/lib/velk/exec-mode");
}

void useHostPlatform(const PlatformVariant& variant)
{
    // This check has to come first: for a row without a word hostExecWord() gives null, from which
    // no std::string may be built below.
    if (!onHost(variant)) {
        throw std::invalid_argument("the host stand-in cannot be " + variant.name);
    }
    writeFile(hostExecModePath(), std::string(hostExecWord(variant.exec)) + "\n");
}

}  // namespace testsupport
