// SPDX-License-Identifier: MIT
// Each log line names the file it is about. Over the recording fake, every
// file a save, an apply or a recovery opens or removes is in turn made
// unusable (a directory or a FIFO in its place): the line that tells of it
// names that file, with the flags of the open that failed, never the list
// in its stead.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "config/file_lock.h"
#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::confPath;
using testsupport::rooted;
using ::testing::Contains;

namespace {

enum class Operation { Save, Apply, Recover };

std::string applyLockPath()
{
    return confPath() + ".apply.lock";
}

std::string owedQueueTempPath()
{
    return confPath() + ".owed.tmp";
}

// A non-empty directory: neither opened as a file nor removed by unlink.
void putDirectory(const std::string& path)
{
    testsupport::makeDirs(path);
    testsupport::writeFile(path + "/keep", "inside");
}

void putFifo(const std::string& path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path << ": " << strerror(errno);
}

std::string openFailed(const std::string& path, int flags, int error)
{
    return "indexutils:221 open(" + path + ", " + std::to_string(flags) +
           ") failed, reason=" + strerror(error) + "\n";
}

std::string unlinkFailed(const std::string& path, int error)
{
    return "indexutils:230 unlink(" + path + ") failed, reason=" + strerror(error);
}

struct UnusableFile {
    const char* name;
    Operation operation;
    std::string (*path)();
    void (*makeUnusable)(const std::string& path);
    std::string (*line)(const std::string& path);
};

void PrintTo(const UnusableFile& file, std::ostream* out)
{
    *out << file.name;
}

const UnusableFile kUnusableFiles[] = {
    {"ApplyLockIsADirectory", Operation::Apply, applyLockPath, putDirectory,
     [](const std::string& path) { return openFailed(path, kLockOpenFlags, EISDIR); }},
    {"ApplyLockIsAFifo", Operation::Apply, applyLockPath, putFifo,
     [](const std::string& path) { return openFailed(path, kLockOpenFlags, ENXIO); }},
    {"ConfigurationLockIsADirectoryInASave", Operation::Save, testsupport::confLockPath,
     putDirectory,
     [](const std::string& path) { return openFailed(path, kLockOpenFlags, EISDIR); }},
    {"ConfigurationLockIsAFifoInAnApply", Operation::Apply, testsupport::confLockPath, putFifo,
     [](const std::string& path) { return openFailed(path, kLockOpenFlags, ENXIO); }},
    {"ListIsADirectoryInAnApply", Operation::Apply, confPath, putDirectory,
     [](const std::string& path) { return openFailed(path, kReadOpenFlags, EISDIR); }},
    {"TemporaryFileIsADirectory", Operation::Save, testsupport::confTempPath, putDirectory,
     [](const std::string& path) { return openFailed(path, kTempOpenFlags, EEXIST); }},
    {"OwedQueueTemporaryFileIsADirectory", Operation::Apply, owedQueueTempPath, putDirectory,
     [](const std::string& path) { return openFailed(path, kTempOpenFlags, EEXIST); }},
    {"LeftoverTemporaryFileIsADirectory", Operation::Recover, testsupport::confTempPath,
     putDirectory, [](const std::string& path) { return unlinkFailed(path, EISDIR); }},
};

class OpenFailureLogTest : public testsupport::FakePlatformTest,
                           public ::testing::WithParamInterface<UnusableFile> {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        fakeplatform::addShare("docs", rooted("/vol1/docs"));
        testsupport::makeDirs(rooted("/vol1/docs/f"));
    }

    static int run(Operation operation)
    {
        // A new, changed folder: the apply owes it runs, so it queues them.
        const Json::Value list = testsupport::listOf(testsupport::folderEntry("/docs/f"));
        if (operation == Operation::Save) {
            return IndexFolderConfSave(list);
        }
        if (operation == Operation::Recover) {
            return RecoverIndexFolderApply();
        }
        IndexFolderAction action;
        return action.onApply(list, list);
    }
};

TEST_P(OpenFailureLogTest, TheLineNamesThatFile)
{
    const UnusableFile& file = GetParam();
    const std::string path = file.path();
    file.makeUnusable(path);
    testsupport::clearSyslog();

    const int result = run(file.operation);

    std::vector<std::string> texts;
    for (const auto& line : testsupport::syslogLines()) {
        texts.push_back(line.text);
    }
    EXPECT_THAT(texts, Contains(file.line(path)));
    // A leftover that stays owes nothing: the recovery still succeeds.
    EXPECT_EQ(result, file.operation == Operation::Save    ? -1
                      : file.operation == Operation::Apply ? 1
                                                           : 0);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenFailureLogTest, ::testing::ValuesIn(kUnusableFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
