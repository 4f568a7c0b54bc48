// SPDX-License-Identifier: MIT
// Records of owed work that cannot be read, set aside by recoveries over the
// recording fake: each gets a name of its own, so that no file set aside is
// ever overwritten by a later one; the newest five of each kind are kept,
// the older removed with 489 (230 when one cannot be); a file at the fixed
// name of an earlier release is the oldest of its kind.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/test_support.h"

using testsupport::confPath;
using testsupport::setAsideFiles;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

using Lines = std::vector<std::string>;

// The number of files of each kind the library promises to keep.
constexpr size_t kKept = 5;

struct RecordKind {
    const char* name;
    std::string record;  // where the record of owed work is read
    std::string fixed;   // the fixed set-aside name of its kind
    const char* why;     // as 484 tells it
};

void PrintTo(const RecordKind& kind, std::ostream* out)
{
    *out << kind.name;
}

std::vector<RecordKind> recordKinds()
{
    return {{"Queue", confPath() + ".owed", testsupport::owedQueueSetAsideName(),
             "does not read as a queue"},
            {"Journal", confPath() + ".journal", testsupport::journalSetAsideName(),
             "does not read as a journal"}};
}

class SetAsideFilesTest : public testsupport::FakePlatformTest,
                          public ::testing::WithParamInterface<RecordKind> {
protected:
    // Puts `text`, which reads as no record, at the record's place and lets
    // a recovery set it aside.
    void setAside(const std::string& text)
    {
        testsupport::writeFile(GetParam().record, text);
        ASSERT_EQ(VELKIndexUtils::RecoverIndexFolderApply(), 0) << text;
        ASSERT_FALSE(testsupport::pathExists(GetParam().record)) << text;
    }

    std::string setAsideLine(const std::string& to) const
    {
        return "indexutils:484 " + GetParam().record + " cannot be a record of owed work (" +
               GetParam().why + "); moved aside to " + to;
    }

    static std::string removedLine(const std::string& path)
    {
        return "indexutils:489 removed " + path + ": only the newest 5 files set aside are kept";
    }

    static Lines logged(const std::string& prefix)
    {
        Lines lines;
        for (const auto& line : testsupport::syslogLines()) {
            if (line.text.rfind(prefix, 0) == 0) {
                lines.push_back(line.text);
            }
        }
        return lines;
    }

    static Lines contents(const Lines& paths)
    {
        Lines texts;
        for (const std::string& path : paths) {
            texts.push_back(testsupport::readFile(path));
        }
        return texts;
    }
};

TEST_P(SetAsideFilesTest, EachFileSetAsideKeepsANameOfItsOwn)
{
    const std::string& fixed = GetParam().fixed;
    testsupport::writeFile(fixed, "set aside by an earlier release");
    testsupport::clearSyslog();

    setAside("first");
    setAside("second");

    const Lines files = setAsideFiles(fixed);
    ASSERT_EQ(files.size(), 3u) << ::testing::PrintToString(
        testsupport::listDir(testsupport::confDir()));
    EXPECT_EQ(files[0], fixed);
    for (size_t i = 1; i < files.size(); ++i) {
        EXPECT_THAT(files[i], MatchesRegex(fixed + "\\.[0-9]{8}T[0-9]{6}Z\\.[0-9]+"));
    }
    EXPECT_EQ(contents(files), (Lines{"set aside by an earlier release", "first", "second"}));
    EXPECT_EQ(logged("indexutils:484 "), (Lines{setAsideLine(files[1]), setAsideLine(files[2])}));
    EXPECT_THAT(logged("indexutils:489 "), IsEmpty());
}

TEST_P(SetAsideFilesTest, BeyondTheNumberKeptTheOldestAreRemovedAndTheNewestKept)
{
    const std::string& fixed = GetParam().fixed;
    testsupport::writeFile(fixed, "earlier");
    setAside("1");
    const std::string first = setAsideFiles(fixed).back();
    testsupport::clearSyslog();

    for (const char* text : {"2", "3", "4", "5", "6"}) {
        setAside(text);
    }

    const Lines files = setAsideFiles(fixed);
    EXPECT_EQ(files.size(), kKept);
    EXPECT_EQ(contents(files), (Lines{"2", "3", "4", "5", "6"}));
    // The fixed name goes first, with the fifth file set aside after it.
    EXPECT_EQ(logged("indexutils:489 "), (Lines{removedLine(fixed), removedLine(first)}));
    EXPECT_THAT(logged("indexutils:230 "), IsEmpty());
    EXPECT_EQ(logged("indexutils:484 ").size(), 5u);
}

// A name that is not one the library gives is none of its files: it is
// neither counted among those kept nor ever removed.
TEST_P(SetAsideFilesTest, NamesOfAnotherShapeAreNeitherCountedNorRemoved)
{
    const std::string& fixed = GetParam().fixed;
    const Lines others = {fixed + ".orig",
                          fixed + ".1",
                          fixed + ".20270104T193000Z",
                          fixed + ".20270104T193000Z.01",
                          fixed + ".20270104T193000Z.0",
                          fixed + ".20270104T193000Z.1.old",
                          fixed + ".20270104T1930Z.1",
                          fixed + "x.20270104T193000Z.1"};
    for (const std::string& other : others) {
        testsupport::writeFile(other, "kept by a person");
    }
    for (const char* text : {"1", "2", "3", "4", "5", "6"}) {
        setAside(text);
    }

    EXPECT_EQ(contents(setAsideFiles(fixed)), (Lines{"2", "3", "4", "5", "6"}));
    for (const std::string& other : others) {
        EXPECT_TRUE(testsupport::pathExists(other)) << other;
        EXPECT_EQ(testsupport::readFile(other), "kept by a person") << other;
    }
}

// A device that booted before its clock was set: the newest file set aside
// carries a later time than now. It stays as it is, and the next name still
// comes after it.
TEST_P(SetAsideFilesTest, AFileSetAsideAtALaterTimeIsKeptAndTheNextComesAfterIt)
{
    const std::string& fixed = GetParam().fixed;
    const std::string later = fixed + ".29991231T235959Z.7";
    testsupport::writeFile(later, "set aside when the clock was right");
    testsupport::clearSyslog();

    setAside("now");

    const std::string next = fixed + ".29991231T235959Z.8";
    EXPECT_EQ(setAsideFiles(fixed), (Lines{later, next}));
    EXPECT_EQ(testsupport::readFile(later), "set aside when the clock was right");
    EXPECT_EQ(testsupport::readFile(next), "now");
    EXPECT_EQ(logged("indexutils:484 "), Lines{setAsideLine(next)});
}

TEST_P(SetAsideFilesTest, AnOldOneThatCannotBeRemovedStaysAndIsLogged)
{
    // A folder that once stood at the record's place, with something in it.
    const std::string& fixed = GetParam().fixed;
    testsupport::makeDirs(fixed);
    testsupport::writeFile(fixed + "/inside", "");
    for (const char* text : {"1", "2", "3", "4"}) {
        setAside(text);
    }
    testsupport::clearSyslog();

    setAside("5");

    EXPECT_EQ(logged("indexutils:230 "),
              Lines{"indexutils:230 unlink(" + fixed + ") failed, reason=Directory not empty"});
    EXPECT_THAT(logged("indexutils:489 "), IsEmpty());
    const Lines files = setAsideFiles(fixed);
    ASSERT_EQ(files.size(), kKept + 1);
    EXPECT_EQ(files[0], fixed);
    EXPECT_EQ(contents(Lines(files.begin() + 1, files.end())), (Lines{"1", "2", "3", "4", "5"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SetAsideFilesTest, ::testing::ValuesIn(recordKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
