// SPDX-License-Identifier: MIT
// The share path helpers and the refusal of paths that could leave their
// share, over any strings: round trips of the splitting functions, the
// component rule of IsEqualOrSubPath, and that appendPath of a share
// location without trailing "/" and any folder path stays below it.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <velk/indexutils.h>

#include "fuzz_device.h"
#include "fuzz_oracles.h"
#include "support/indexer_runs.h"
#include "path/entry_path.h"
#include "path/share_path_views.h"
#include "shares/share_record_cache.h"
#include "platform/velk_platform.h"

using namespace VELKIndexUtils;
using fuzzoracle::require;

namespace {

// Cuts each input into three strings and checks laws that tie the path helpers to one another, so
// no table of expected results is needed. Each string is split and put back together, neighbouring
// strings are joined, and all three are tested for covering. Each string also goes through the
// library's refusal rule, which must agree with the oracle, and an accepted one is looked up as a
// disk path on the fake platform. The first broken law aborts through require.
void checkSplitting(const std::string& path)
{
    if (path.empty()) {
        // The empty path is checked for this exception alone. One of another type is not caught
        // here and ends the run as well.
        bool threw = false;
        try {
            getShareName(path);
        } catch (const std::out_of_range&) {
            threw = true;
        }
        require(threw, "getShareName of the empty path did not throw out_of_range");
        return;
    }
    const std::string volume = getVolumePath(path);
    const std::string share = getShareName(path);
    const std::string folder = getFolderPath(path);
    require(share.find('/') == std::string::npos, "a share name holds a /");
    // The first character is kept whatever it is: "docs/a" must give the share "ocs" and the
    // volume path "docs".
    require(volume == path.substr(0, 1) + share,
            "volume path is not the first character and share name");
    // A trailing "/" counts as a separator: "/docs/" splits into "/docs" and an empty folder path,
    // and the sum still gives it back.
    if (path.size() >= 2 && path.find('/', 1) != std::string::npos) {
        require(volume + "/" + folder == path,
                "volume, / and folder path do not give the path back");
    } else {
        require(volume == path && folder.empty(), "a path without separator was cut");
    }
    // Joining merges separators at the seam, so it restores the path only when the folder is not
    // empty and has no leading "/". "/docs//a" would come back as "/docs/a", one byte short.
    if (path[0] == '/' && !share.empty() && !folder.empty() && folder[0] != '/') {
        require(appendPath("/" + share, folder) == path, "share and folder do not join back");
    }
}

void checkJoining(const std::string& first, const std::string& second)
{
    const std::string joined = appendPath(first, second);
    // Covering is claimed only for a first part without a trailing "/", the form share locations
    // have.
    if (first.empty() || first.back() != '/') {
        require(IsEqualOrSubPath(joined, first), "appendPath left its first part");
    }
    if (second.empty()) {
        require(joined == first, "appendPath of an empty second part changed the first");
    }
    // Counts the separators already at the seam. "/a/" and "/b" have two, so the length must be 3
    // + 2 + 1 - 2 = 4, as in "/a/b"; "a" and "b" have none and give 3. An empty second part adds
    // no separator, so the formula leaves it out.
    const size_t seam = (!first.empty() && first.back() == '/' ? 1 : 0) +
                        (!second.empty() && second.front() == '/' ? 1 : 0);
    if (!second.empty()) {
        require(joined.size() == first.size() + second.size() + 1 - seam,
                "appendPath did not put exactly one / at the seam");
    }
}

// Covering must be a partial order: reflexive, transitive and antisymmetric. The last check works
// one way only, as a shared prefix such as "/docs" in "/docs2" does not by itself mean covering.
void checkSubPath(const std::string& a, const std::string& b, const std::string& c)
{
    require(IsEqualOrSubPath(a, a), "a path does not cover itself");
    if (IsEqualOrSubPath(a, b) && IsEqualOrSubPath(b, c)) {
        require(IsEqualOrSubPath(a, c), "covering is not transitive");
    }
    if (IsEqualOrSubPath(a, b) && IsEqualOrSubPath(b, a)) {
        require(a == b, "two different paths cover each other");
    }
    if (IsEqualOrSubPath(a, b)) {
        require(a.compare(0, b.size(), b) == 0, "a covered path does not start with its parent");
    }
}

// A share path that is accepted becomes a disk path below its share's
// location, spelled without "." or "..".
void checkAcceptedPathStaysInside(const std::string& sharePath)
{
    // The unqualified call is the library's function and the qualified one the oracle's. Checking
    // both branches makes the two verdicts equal, so refusing too much fails just as accepting too
    // much does.
    if (!isAcceptableSharePath(sharePath)) {
        require(!fuzzoracle::isAcceptableSharePath(sharePath), "a harmless path was refused");
        return;
    }
    require(fuzzoracle::isAcceptableSharePath(sharePath),
            "a path that can leave its share was accepted");
    fuzzdevice::resetPlatform();
    // The cache is local and made after the reset, so it holds no answer from an earlier path.
    ShareRecordCache shares(FailedLookups::LeaveUnanswered);
    const auto diskPath = shares.diskPathOf(sharePath);
    // An accepted path may still have no disk path, which is no failure; the location is compared
    // only when there is one.
    if (diskPath) {
        const std::string& location = shares.share(shareNameOf(sharePath)).location;
        require(IsEqualOrSubPath(*diskPath, location) && !testsupport::hasDotComponent(*diskPath),
                "disk path outside its share: " + *diskPath);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    fuzzdevice::layOutOnce();
    // The strings are built with their lengths, so NUL bytes stay in them. The first two stop at
    // 128 bytes, while the third takes all that is left and may be empty.
    const std::string a = input.ConsumeRandomLengthString(128);
    const std::string b = input.ConsumeRandomLengthString(128);
    const std::string c = input.ConsumeRemainingBytesAsString();

    for (const std::string* path : {&a, &b, &c}) {
        checkSplitting(*path);
        checkAcceptedPathStaysInside(*path);
    }
    // b is used once as the second part and once as the first, so both sides of the seam see it.
    checkJoining(a, b);
    checkJoining(b, c);
    checkSubPath(a, b, c);
    return 0;
}
