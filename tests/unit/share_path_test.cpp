// SPDX-License-Identifier: MIT
// The share path helpers: cutting share paths into share name and folder
// path, joining a share location with a folder path, and the component-wise
// containment test.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

using namespace VELKIndexUtils;

namespace {

// One input with what three functions must return for it. The fields are C strings, so an input
// holding a NUL byte can't go in this table and is tested on its own further down.
struct SplitCase {
    const char* input;
    const char* volume;
    const char* share;  // nullptr: getShareName throws
    const char* folder;
};

// The search for the slash starts at index 1. "/photo//2010" is cut at index 6, giving "/photo",
// "photo" and, from index 7, "/2010"; "//x" is cut at index 1, so its share name is empty.
const SplitCase kSplitCases[] = {
    {"/vol1/photo/2010/trip", "/vol1", "vol1", "photo/2010/trip"},
    {"/photo/2010/trip", "/photo", "photo", "2010/trip"},
    {"/photo/2010/", "/photo", "photo", "2010/"},
    {"/photo", "/photo", "photo", ""},
    {"/photo/", "/photo", "photo", ""},
    {"/photo//2010", "/photo", "photo", "/2010"},
    {"//x", "/", "", "x"},
    {"/", "/", "", ""},
    {"", "", nullptr, ""},
    // The first character is skipped unexamined, whatever it is.
    {"photo/2010", "photo", "hoto", "2010"},
    {"x", "x", "", ""},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, CutsAtTheFirstSlashAfterTheFirstCharacter)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(getVolumePath(c.input), c.volume);
    EXPECT_EQ(getFolderPath(c.input), c.folder);
    // Null is checked first because comparing a std::string with a null pointer is undefined. Only
    // the empty input expects the throw: "/" and "x" have a first character to skip and give an
    // empty name.
    if (c.share == nullptr) {
        EXPECT_THROW(getShareName(c.input), std::out_of_range);
    } else {
        EXPECT_EQ(getShareName(c.input), c.share);
    }
}

// Without a name generator the cases are named by their position, so a row inserted in the table
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(SharePaths, SplitTest, ::testing::ValuesIn(kSplitCases));

TEST(SplitTest, BytesAfterTheSeparatorAreKeptAsTheyAre)
{
    // The length 10 is needed: without it the constructor would stop at the NUL and keep 8 bytes.
    const std::string withNul("/photo/a\0b", 10);
    EXPECT_EQ(getShareName(withNul), "photo");
    EXPECT_EQ(getFolderPath(withNul), std::string("a\0b", 3));
    EXPECT_EQ(getShareName("/Fotos \xc3\xa9t\xc3\xa9/x"), "Fotos \xc3\xa9t\xc3\xa9");
}

struct JoinCase {
    const char* first;
    const char* second;
    const char* joined;
};

// At the seam one slash is dropped if both sides have one and added if neither has; further
// slashes stay, so "photo//" and "//2010" meet with three. An empty second part adds nothing.
const JoinCase kJoinCases[] = {
    {"/vol1/photo", "2010/trip", "/vol1/photo/2010/trip"},
    {"/vol1/photo/", "2010/trip", "/vol1/photo/2010/trip"},
    {"/vol1/photo", "/2010/trip", "/vol1/photo/2010/trip"},
    {"/vol1/photo/", "/2010/trip", "/vol1/photo/2010/trip"},
    {"/vol1/photo", "", "/vol1/photo"},
    {"/vol1/photo/", "", "/vol1/photo/"},
    {"/", "x", "/x"},
    {"/vol1/photo", "2010/", "/vol1/photo/2010/"},
    {"/vol1/photo", "//2010", "/vol1/photo//2010"},
    {"/vol1//photo//", "//2010", "/vol1//photo///2010"},
    {"", "", ""},
    // An empty first part counts as not ending in "/".
    {"", "x", "/x"},
    {"", "/x", "/x"},
};

class JoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinTest, PutsExactlyOneSlashAtTheSeam)
{
    const JoinCase& c = GetParam();
    EXPECT_EQ(appendPath(c.first, c.second), c.joined);
}

INSTANTIATE_TEST_SUITE_P(SharePaths, JoinTest, ::testing::ValuesIn(kJoinCases));

struct CoverCase {
    const char* path;
    const char* parent;
    bool covered;
};

// A longer path is covered if it starts with the parent and its next byte is "/". Under "/photo/",
// "/photo/2010" continues with "2" and fails, while "/photo//2010" passes.
const CoverCase kCoverCases[] = {
    {"/photo/2010/trip", "/photo", true},
    {"/photo", "/photo", true},
    {"/photo/", "/photo", true},
    {"/photos", "/photo", false},
    {"/photo", "/photo/2010", false},
    {"/photo", "/photo/", false},
    {"/photo/2010", "/photo/", false},
    {"/photo//2010", "/photo/", true},
    {"/Photo/2010", "/photo", false},
    {"/photo", "/", false},
    {"/", "/", true},
    {"/photo", "", true},
    {"photo", "", false},
    {"", "", true},
    {"", "/photo", false},
};

class CoverTest : public ::testing::TestWithParam<CoverCase> {};

TEST_P(CoverTest, ParentMustEndOnAComponentBoundary)
{
    const CoverCase& c = GetParam();
    EXPECT_EQ(IsEqualOrSubPath(c.path, c.parent), c.covered)
        << "path '" << c.path << "' parent '" << c.parent << "'";
}

INSTANTIATE_TEST_SUITE_P(SharePaths, CoverTest, ::testing::ValuesIn(kCoverCases));

TEST(CoverTest, ComparesWholeByteStringsIncludingNul)
{
    // A comparison ending at the NUL would see "/a" as the parent and wrongly accept the last two
    // paths.
    const std::string parent("/a\0b", 4);
    EXPECT_TRUE(IsEqualOrSubPath(std::string("/a\0b/c", 6), parent));
    EXPECT_FALSE(IsEqualOrSubPath("/a", parent));
    EXPECT_FALSE(IsEqualOrSubPath(std::string("/a\0c/c", 6), parent));
}

}  // namespace
