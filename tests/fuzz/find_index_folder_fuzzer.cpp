// SPDX-License-Identifier: MIT
// FindIndexFolderByPath over lists and queries built from the input: the
// result is the documented one (-1 for a value that is no list, a refused
// path, an unknown share, a folder that is not a directory or one outside
// the shares; else the deepest covering entry, the first of equal length, or
// 0), found is written only on 1, the list is not changed, at most one share
// look-up is made and its record released.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <velk/indexutils.h>

#include "fake/recording_platform.h"
#include "fuzz_device.h"
#include "fuzz_input.h"
#include "fuzz_oracles.h"
#include "support/test_support.h"

using fuzzoracle::require;

namespace {

int expectedResult(const Json::Value& list, const std::string& query, Json::ArrayIndex* index)
{
    if (!list.isArray() && !list.isNull()) {
        return -1;  // a value that is no list
    }
    if (!fuzzoracle::isAcceptableSharePath(query)) {
        return -1;
    }
    const std::string diskPath = fuzzoracle::diskPathOf(query);
    if (diskPath.empty() || !fuzzoracle::isDirectory(diskPath) ||
        fuzzoracle::leadsOutOfTheShares(diskPath)) {
        return -1;
    }
    if (!list.isArray()) {
        return 0;
    }
    size_t bestLength = 0;
    int result = 0;
    std::string path;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        if (fuzzoracle::pathOf(list[i], &path) && path.size() > bestLength &&
            VELKIndexUtils::IsEqualOrSubPath(query, path)) {
            bestLength = path.size();
            *index = i;
            result = 1;
        }
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    fuzzdevice::layOutOnce();
    fuzzdevice::resetPlatform();
    // A C string: the query ends at its first NUL byte.
    const std::string query = fuzzinput::sharePath(input).c_str();
    const Json::Value list = fuzzinput::list(input, 12);
    const Json::Value copy = list;

    const Json::Value untouched;
    const Json::Value* found = &untouched;
    const int result = VELKIndexUtils::FindIndexFolderByPath(list, query.c_str(), &found);

    Json::ArrayIndex index = 0;
    const int expected = expectedResult(list, query, &index);
    require(result == expected, "wrong result " + std::to_string(result) + " for " + query);
    require(result == 1 ? found == &list[index] : found == &untouched,
            "found points at the wrong entry or was written");
    require(list == copy, "the list was changed");
    require(testsupport::eventsStartingWith({"VELKShareGet"}).size() <= 1, "more than one look-up");
    require(fakeplatform::liveRecords() == 0, "the share record was not released");
    require(testsupport::syslogLines().empty(), "something was logged");
    return 0;
}
