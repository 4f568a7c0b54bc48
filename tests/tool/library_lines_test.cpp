// SPDX-License-Identifier: MIT
// The hook through which the command sees the library's lines to the
// system log: each line reaches the observer whole, as the system log gets
// it, without its final newline, and the system log still gets it; errno
// is left as the caller had it, and formats the line's "%m".
#include <cerrno>
#include <string>
#include <syslog.h>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_line_observer.h"
#include "log/system_log.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> observed;

void keepLine(void* context, const char* line)
{
    EXPECT_EQ(context, &observed);
    observed.emplace_back(line);
}

class LibraryLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        observed.clear();
        testsupport::clearSyslog();
        VELKIndexUtils::logmsg::setLogLineObserver(keepLine, &observed);
    }
    void TearDown() override { VELKIndexUtils::logmsg::setLogLineObserver(nullptr, nullptr); }

    static std::vector<std::string> logged()
    {
        std::vector<std::string> texts;
        for (const auto& line : testsupport::syslogLines()) {
            EXPECT_EQ(line.priority, LOG_ERR) << line.text;
            texts.push_back(line.text);
        }
        return texts;
    }
};

TEST_F(LibraryLinesTest, TheObserverAndTheSystemLogGetTheSameLine)
{
    errno = EDOM;
    VELK_LOG(kConfOpenFailed, "/usr/velk/etc/index_folder.conf", 524288, "Permission denied");
    EXPECT_EQ(errno, EDOM);
    const std::string line =
        "indexutils:221 open(/usr/velk/etc/index_folder.conf, 524288) failed, reason=Permission denied";
    EXPECT_EQ(observed, std::vector<std::string>{line});
    // The system log ends the line itself: its final newline is the format's.
    EXPECT_EQ(logged(), std::vector<std::string>{line + "\n"});
}

TEST_F(LibraryLinesTest, ALongLineIsToldWhole)
{
    const std::string text(5000, 'x');
    VELK_LOG(kOwedStepDropped, "/q", text.c_str());
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0],
              "indexutils:491 a step of /q does not read as one and is dropped: " + text);
}

TEST_F(LibraryLinesTest, PercentMTellsTheCallersErrno)
{
    errno = ENOENT;
    VELKIndexUtils::logmsg::logLine(LOG_ERR, "look: %m");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(observed, std::vector<std::string>{"look: No such file or directory"});
    EXPECT_EQ(logged(), std::vector<std::string>{"look: No such file or directory"});
}

TEST_F(LibraryLinesTest, WithoutAnObserverOnlyTheSystemLogGetsTheLine)
{
    VELKIndexUtils::logmsg::setLogLineObserver(nullptr, nullptr);
    VELK_LOG(kApplySaveFailed);
    EXPECT_TRUE(observed.empty());
    EXPECT_EQ(logged(),
              std::vector<std::string>{"indexutils:473 IndexFolderActionConfSave failed."});
}

}  // namespace
