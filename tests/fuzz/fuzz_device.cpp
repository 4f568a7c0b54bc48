// SPDX-License-Identifier: MIT
#include "fuzz_device.h"

#include <unistd.h>

#include "fake/recording_platform.h"
#include "support/test_support.h"

namespace fuzzdevice {

using testsupport::rooted;

// Builds one small device twice over, as folders on the sandbox disk and as records in the fake
// platform. Both start from the table in shares(), whose locations resetPlatform registers; the
// folder literals in layOutOnce repeat those locations, so a changed share must be changed in both
// places. A harness calls layOutOnce before anything looks at the disk, and resetPlatform whenever
// it wants the share records back in their first state.
const std::vector<Share>& shares()
{
    static const std::vector<Share> all = {
        {"docs", rooted("/vol1/docs")},   {"media", rooted("/vol1/media")},
        {"photo", rooted("/vol1/photo")},  // one of the four left alone
        {"Homes", rooted("/vol1/homes")},  // likewise, in another letter case
        {"x y", rooted("/vol2/x y")},
    };
    return all;
}

void layOutOnce()
{
    // The flag lasts for the whole process, so the sandbox is cleared and the links are made on
    // the first input alone.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    testsupport::resetSandbox();
    // /vol1/secret belongs to no share. The relative link "out" is resolved from /vol1/docs, so
    // "../secret" ends there.
    for (const char* dir : {"/vol1/docs/a/c", "/vol1/docs/b", "/vol1/docs/\xff", "/vol1/media/m1",
                            "/vol1/photo/2010", "/vol1/homes/u", "/vol2/x y/z", "/vol1/secret"}) {
        testsupport::makeDirs(rooted(dir));
    }
    testsupport::writeFile(rooted("/vol1/docs/file"), "not a folder");
    (void)!symlink(rooted("/vol1/docs/b").c_str(), rooted("/vol1/docs/link").c_str());
    (void)!symlink("../secret", rooted("/vol1/docs/out").c_str());
    (void)!symlink(rooted("/vol1/photo").c_str(), testsupport::serviceLink("photo").c_str());
}

void resetPlatform(const std::vector<uint32_t>& statuses)
{
    fakeplatform::reset();
    for (size_t i = 0; i < shares().size(); ++i) {
        // Statuses are matched by position: with two given, the third and later shares get 0.
        fakeplatform::addShare(shares()[i].name, shares()[i].location,
                               i < statuses.size() ? statuses[i] : 0);
    }
    fakeplatform::setBinPath(rooted("/vol1/photo"), 0, rooted("/vol1"));
}

const std::vector<std::string>& interestingPaths()
{
    // The entry with a NUL byte gives its length, 7 + 1 + 3 = 11, since a plain literal would end
    // at "/docs/a".
    static const std::vector<std::string> paths = {
        "/docs",
        "/docs/a",
        "/docs/a/c",
        "/docs/b",
        "/docs/link",
        "/docs/out",
        "/docs/file",
        "/docs/missing",
        "/docs/a/",
        "/docs//a",
        "/docs/../secret",
        "/docs/./a",
        "/docs/..",
        "/../vol1/secret",
        "/docs/\xff",
        "/docs/\xc3",
        std::string("/docs/a\0/..", 11),
        "/media",
        "/media/m1",
        "/photo",
        "/photo/2010",
        "/Homes/u",
        "/x y/z",
        "/X y/z",
        "/unknown",
        "/",
        "",
        "docs/a",
        "//docs",
    };
    return paths;
}

}  // namespace fuzzdevice
