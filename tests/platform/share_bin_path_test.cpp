// SPDX-License-Identifier: MIT
// VELKShareBinPathGet of the host stand-in over the real database file in the
// sandbox: the part of a location before its share's directory.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "platform/velk_platform.h"
#include "support/host_device.h"
#include "support/sandbox_test.h"
#include "support/test_support.h"

namespace {

// Checks which directory VELKShareBinPathGet reports for a location, which error code it leaves on
// failure and how it treats a short buffer. SetUp first lets the base fixture prepare the sandbox,
// then writes a database with nested, top-level, slash-ended, relative and sandbox-rooted shares.
// Two tests run tables through binPathOf; the last calls the function directly, because it has to
// choose the size itself.
class PlatformShareBinPath : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        testsupport::writeShareDB({
            {"photo", "/vol1/photo", 0},
            {"media", "/vol1/media", 0},
            {"outer", "/vol3/outer", 0},
            {"inner", "/vol3/outer/inner", 0},
            {"top", "/top", 0},
            {"slashed", "/vol4/slashed/", 0},
            {"relative", "vol5/relative", 0},
            {"sandboxed", testsupport::rooted("/volume1/sandboxed"), 0},
        });
    }

    // The callers' way: a zeroed buffer of 4096 bytes.
    static int binPathOf(const std::string& location, std::string& binPath)
    {
        // The zeroes make a call that fails without writing read back as an empty string, which
        // the failure test expects.
        char buffer[4096] = {};
        const int result = VELKShareBinPathGet(location.c_str(), buffer, sizeof buffer);
        binPath = buffer;
        return result;
    }
};

TEST_F(PlatformShareBinPath, IsTheParentOfTheDeepestShareThatExplainsTheLocation)
{
    // A location inside nested shares goes to the deepest one: /vol3/outer/inner/deep/er lies
    // under both outer and inner, so the answer is inner's parent, /vol3/outer. A share directly
    // below the root has an empty parent.
    const std::pair<std::string, std::string> cases[] = {
        {"/vol1/photo", "/vol1"},
        {"/vol1/photo/2024/summer", "/vol1"},
        {"/vol1/media/photo", "/vol1"},
        {"/vol1/photo/", "/vol1"},
        {"/vol3/outer", "/vol3"},
        {"/vol3/outer/other", "/vol3"},
        {"/vol3/outer/inner", "/vol3/outer"},
        {"/vol3/outer/inner/deep/er", "/vol3/outer"},
        {"/top/folder", ""},
        {"/vol4/slashed/folder", "/vol4"},
        {testsupport::rooted("/volume1/sandboxed/folder"), testsupport::rooted("/volume1")},
    };
    for (const auto& [location, expected] : cases) {
        SCOPED_TRACE(location);
        std::string binPath = "unset";
        EXPECT_EQ(binPathOf(location, binPath), 0);
        EXPECT_EQ(binPath, expected);
    }
}

TEST_F(PlatformShareBinPath, FailsForALocationThatNoShareExplains)
{
    // Matching goes by whole path components, so /vol1/photos is not inside /vol1/photo. Locations
    // that do not start with a slash are refused with EINVAL before any share can match.
    const std::pair<std::string, int> cases[] = {
        {"/vol1/photos", ENOENT},         {"/vol1/phot", ENOENT},   {"/vol1", ENOENT},
        {"/vol9/photo", ENOENT},          {"/vol1//photo", ENOENT}, {"/", ENOENT},
        {"/vol5/relative", ENOENT},       {"vol1/photo", EINVAL},   {"", EINVAL},
        {"vol5/relative/folder", EINVAL},
    };
    for (const auto& [location, code] : cases) {
        SCOPED_TRACE(location);
        std::string binPath = "unset";
        EXPECT_LT(binPathOf(location, binPath), 0);
        EXPECT_EQ(DORVUErrGet(), code);
        EXPECT_EQ(binPath, "");
    }
}

TEST_F(PlatformShareBinPath, FailsWhenTheBufferCannotHoldThePathAndItsNul)
{
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    // The answer /vol1 has five characters and needs six bytes with its NUL, so size 5 fails and
    // must leave the filler intact.
    EXPECT_LT(VELKShareBinPathGet("/vol1/photo", buffer, 5), 0);
    EXPECT_EQ(DORVUErrGet(), ERANGE);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "xxxxxxxx");

    ASSERT_EQ(VELKShareBinPathGet("/vol1/photo", buffer, 6), 0);
    EXPECT_STREQ(buffer, "/vol1");

    char empty[1] = {'x'};
    // An empty answer still needs one byte for its NUL; size 0 is an invalid argument, not a range
    // error.
    ASSERT_EQ(VELKShareBinPathGet("/top", empty, 1), 0);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_LT(VELKShareBinPathGet("/top", empty, 0), 0);
    EXPECT_EQ(DORVUErrGet(), EINVAL);
}

}  // namespace
