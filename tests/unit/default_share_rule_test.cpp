// SPDX-License-Identifier: MIT
// The default entry of a media share, derived from its service link through
// the recording share service.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/syslog_texts.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::syslogTexts;
using testsupport::caseName;
using testsupport::defaultEntry;
using testsupport::serviceLink;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- A readlink that fills the whole buffer --------------------------------
//
// Linux refuses link targets of 4096 bytes or more, so a readlink result that
// fills a 4096-byte buffer cannot come from a real link. While a test arms
// it, readlink of the armed path fills the caller's buffer completely, with
// no terminating NUL; every other call goes to the kernel unchanged. The
// library binds readlink to this definition because the test executable
// defines it.

namespace {

const char* gFullBufferLink = nullptr;

class FullBufferReadlink {
public:
    explicit FullBufferReadlink(const std::string& link) : link_(link)
    {
        gFullBufferLink = link_.c_str();
    }
    ~FullBufferReadlink() { gFullBufferLink = nullptr; }
    FullBufferReadlink(const FullBufferReadlink&) = delete;
    FullBufferReadlink& operator=(const FullBufferReadlink&) = delete;

private:
    std::string link_;
};

}  // namespace

extern "C" ssize_t readlink(const char* path, char* buffer, size_t size) noexcept
{
    if (gFullBufferLink != nullptr && strcmp(path, gFullBufferLink) == 0) {
        // A plausible target, "/vol1/photo/xxx...", cut off by the buffer.
        memset(buffer, 'x', size);
        memcpy(buffer, "/vol1/photo/", size < 12 ? size : 12);
        return static_cast<ssize_t>(size);
    }
    return readlinkat(AT_FDCWD, path, buffer, size);
}

namespace {

void linkService(const std::string& share, const std::string& target)
{
    ASSERT_EQ(symlink(target.c_str(), serviceLink(share).c_str()), 0) << serviceLink(share);
}

std::vector<std::string> binPathCalls()
{
    return testsupport::eventsStartingWith({"VELKShareBinPathGet"});
}

using DefaultShareRuleTest = testsupport::FakePlatformTest;

// ---- Resolvable links ------------------------------------------------------

struct ResolvedCase {
    const char* label;
    const char* shareName;  // as the caller spells it
    const char* linkedShare;
    const char* target;
    const char* binPath;
    const char* sharePath;
    bool photo, music, video;
};

const ResolvedCase kResolvedCases[] = {
    {"photo", "photo", "photo", "/vol1/photo", "/vol1", "/photo", true, false, false},
    {"music", "music", "music", "/vol2/music", "/vol2", "/music", false, true, false},
    {"video", "video", "video", "/vol1/video", "/vol1", "/video", false, false, true},
    {"capitals", "PHOTO", "photo", "/vol1/photo", "/vol1", "/photo", true, false, false},
    {"mixed case", "Video", "video", "/vol3/video", "/vol3", "/video", false, false, true},
    {"share below a folder", "photo", "photo", "/vol1/media/photo", "/vol1", "/media/photo", true,
     false, false},
    {"only the bin path length counts", "music", "music", "/vol1/music", "/xyz9", "/music", false,
     true, false},
    {"empty bin path keeps the whole target", "photo", "photo", "/vol1/photo", "", "/vol1/photo",
     true, false, false},
    // An entry path with a trailing "/" would cover nothing.
    {"trailing slash of the target is dropped", "photo", "photo", "/vol1/photo/", "/vol1", "/photo",
     true, false, false},
    {"every trailing slash of the target is dropped", "photo", "photo", "/vol1/photo//", "/vol1",
     "/photo", true, false, false},
};

class ResolvedLinkTable : public DefaultShareRuleTest,
                          public ::testing::WithParamInterface<ResolvedCase> {};

TEST_P(ResolvedLinkTable, GivesTheDefaultEntryWhateverTheFallback)
{
    const ResolvedCase& c = GetParam();
    linkService(c.linkedShare, c.target);
    fakeplatform::setBinPath(c.target, 0, c.binPath);

    for (BOOL fallback : {FALSE, TRUE, 7}) {
        testsupport::clearEvents();
        EXPECT_EQ(createDefaultShareRule(c.shareName, fallback),
                  defaultEntry(c.sharePath, c.photo, c.music, c.video))
            << "fallback " << fallback;
        // The exact target, read from the link, is what the service is asked.
        EXPECT_THAT(binPathCalls(), ElementsAre(std::string("VELKShareBinPathGet ") + c.target +
                                                " -> 0 " + c.binPath));
    }
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Links, ResolvedLinkTable, ::testing::ValuesIn(kResolvedCases),
                         [](const auto& info) { return caseName(info.param.label); });

// ---- Links that give no share path -------------------------------------------

enum class ServicePath { Missing, Link, Directory };

struct UnresolvedCase {
    const char* label;
    ServicePath servicePath;
    const char* target;   // for ServicePath::Link
    int binResult;        // what the share service answers for the target
    const char* binPath;  // when binResult >= 0
    bool expectBinPathCall;
    const char* expectedLog;  // null: nothing is logged
};

const UnresolvedCase kUnresolvedCases[] = {
    {"missing link", ServicePath::Missing, nullptr, 0, "", false, nullptr},
    {"directory instead of a link", ServicePath::Directory, nullptr, 0, "", false, nullptr},
    {"share service knows no bin path", ServicePath::Link, "/vol9/photo", -1, "", true,
     "indexutils:62 Fail to get share bin path from [/vol9/photo]"},
    {"share service fails with another code", ServicePath::Link, "/vol1/photo", -22, "", true,
     "indexutils:62 Fail to get share bin path from [/vol1/photo]"},
    {"bin path ends in a slash", ServicePath::Link, "/vol1/photo", 0, "/vol1/", true, nullptr},
    {"bin path as long as the target", ServicePath::Link, "/vol1/photo", 0, "/vol1/photo", true,
     nullptr},
    {"bin path longer than the target", ServicePath::Link, "/vol1/photo", 0, "/vol1/photo/deeper",
     true, nullptr},
    {"target without a slash", ServicePath::Link, "photo", 0, "", true, nullptr},
};

class UnresolvedLinkTable : public DefaultShareRuleTest,
                            public ::testing::WithParamInterface<UnresolvedCase> {
protected:
    void SetUp() override
    {
        DefaultShareRuleTest::SetUp();
        const UnresolvedCase& c = GetParam();
        if (c.servicePath == ServicePath::Link) {
            linkService("photo", c.target);
            fakeplatform::setBinPath(c.target, c.binResult, c.binPath);
        } else if (c.servicePath == ServicePath::Directory) {
            testsupport::makeDirs(serviceLink("photo"));
        }
    }

    void expectObservedCalls()
    {
        const UnresolvedCase& c = GetParam();
        EXPECT_EQ(binPathCalls().size(), c.expectBinPathCall ? 1u : 0u);
        if (c.expectedLog == nullptr) {
            EXPECT_THAT(syslogTexts(), IsEmpty());
        } else {
            EXPECT_THAT(syslogTexts(), ElementsAre(c.expectedLog));
        }
        testsupport::clearEvents();
        testsupport::clearSyslog();
    }
};

TEST_P(UnresolvedLinkTable, WithoutFallbackGivesNull)
{
    EXPECT_TRUE(createDefaultShareRule("Photo", FALSE).isNull());
    expectObservedCalls();
}

TEST_P(UnresolvedLinkTable, WithFallbackUsesTheNameAsGiven)
{
    EXPECT_EQ(createDefaultShareRule("Photo", TRUE), defaultEntry("/Photo", true, false, false));
    expectObservedCalls();
    EXPECT_EQ(createDefaultShareRule("pHoTo", 2), defaultEntry("/pHoTo", true, false, false));
    expectObservedCalls();
}

INSTANTIATE_TEST_SUITE_P(Links, UnresolvedLinkTable, ::testing::ValuesIn(kUnresolvedCases),
                         [](const auto& info) { return caseName(info.param.label); });

// Without a link, each media share falls back to its own entry: the name as
// the caller spells it, and the flag of that share.
TEST_F(DefaultShareRuleTest, FallbackGivesEachMediaShareItsOwnFlag)
{
    EXPECT_EQ(createDefaultShareRule("Photo", TRUE), defaultEntry("/Photo", true, false, false));
    EXPECT_EQ(createDefaultShareRule("Music", TRUE), defaultEntry("/Music", false, true, false));
    EXPECT_EQ(createDefaultShareRule("VIDEO", TRUE), defaultEntry("/VIDEO", false, false, true));
    for (const char* share : {"Photo", "Music", "VIDEO"}) {
        EXPECT_TRUE(createDefaultShareRule(share, FALSE).isNull()) << share;
    }
    EXPECT_THAT(testsupport::events(), IsEmpty());
}

// ---- Names that are not media shares -----------------------------------------

TEST_F(DefaultShareRuleTest, OtherShareNamesHaveNoDefaultEntry)
{
    for (const char* share : {"photo", "music", "video"}) {
        const std::string target = std::string("/vol1/") + share;
        linkService(share, target);
        fakeplatform::setBinPath(target, 0, "/vol1");
    }
    for (const char* name : {"docs", "", "photos", "phot", "photo ", " music", "/video"}) {
        for (BOOL fallback : {FALSE, TRUE}) {
            EXPECT_TRUE(createDefaultShareRule(name, fallback).isNull())
                << "'" << name << "' fallback " << fallback;
        }
    }
    EXPECT_THAT(testsupport::events(), IsEmpty());
}

TEST_F(DefaultShareRuleTest, NullShareNameGivesNull)
{
    EXPECT_TRUE(createDefaultShareRule(nullptr, FALSE).isNull());
    EXPECT_TRUE(createDefaultShareRule(nullptr, TRUE).isNull());
    EXPECT_THAT(testsupport::events(), IsEmpty());
}

// ---- Length of the link target -----------------------------------------------

TEST_F(DefaultShareRuleTest, LongestPossibleTargetIsReadWhole)
{
    // 4095 bytes, the most a link can hold: one byte of the buffer is left
    // for the terminating NUL.
    const std::string binPath = "/" + std::string(4088, 'v');
    const std::string target = binPath + "/photo";
    ASSERT_EQ(target.size(), 4095u);
    linkService("photo", target);
    fakeplatform::setBinPath(target, 0, binPath);

    EXPECT_EQ(createDefaultShareRule("photo", FALSE), defaultEntry("/photo", true, false, false));
    EXPECT_EQ(binPathCalls().size(), 1u);
}

TEST_F(DefaultShareRuleTest, TargetThatFillsTheWholeBufferCountsAsUnreadable)
{
    linkService("photo", "/vol1/photo");
    FullBufferReadlink fullBuffer(serviceLink("photo"));

    EXPECT_TRUE(createDefaultShareRule("photo", FALSE).isNull());
    EXPECT_EQ(createDefaultShareRule("photo", TRUE), defaultEntry("/photo", true, false, false));
    // The cut-off target never reaches the share service.
    EXPECT_THAT(testsupport::events(), IsEmpty());
}

}  // namespace
