// SPDX-License-Identifier: MIT
// Reading and atomically replacing the configuration file, and the signals
// that announce a successful save.
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/fake_platform_test.h"
#include "support/json_test_helpers.h"
#include "support/child_process.h"
#include "support/test_support.h"

using namespace VELKIndexUtils;
using testsupport::caseName;
using testsupport::parseJson;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

Json::Value sampleList()
{
    return parseJson(R"([
        {"name": "Trip", "path": "/photo/2010/trip", "photo": true, "music": false,
         "video": false, "default": false, "extra": {"kept": [1, 2]}},
        {"path": "/docs"},
        {"path": "/photo/2010/trip", "note": "duplicate paths are kept"}
    ])");
}

class ConfFileTest : public testsupport::FakePlatformTest {
protected:
    static std::string conf() { return testsupport::confPath(); }

    std::vector<std::string> signals() const
    {
        return testsupport::eventsStartingWith({"DORVUProcSignalByPidFile"});
    }

    std::vector<std::string> etcFiles() const
    {
        return testsupport::listDir(testsupport::confDir());
    }
};

// ---- IndexFolderConfOpen ------------------------------------------------

TEST_F(ConfFileTest, MissingFileReadsAsEmptyArrayAndLogsNothing)
{
    Json::Value stored = IndexFolderConfOpen();
    EXPECT_TRUE(stored.isArray());
    EXPECT_EQ(stored.size(), 0u);
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

struct OpenCase {
    const char* name;
    const char* content;
    const char* expected;  // JSON text of the expected result
};

const OpenCase kOpenCases[] = {
    {"array", R"([{"path": "/a"}, {"path": "/b"}])", R"([{"path": "/a"}, {"path": "/b"}])"},
    {"object stays an object", R"({"path": "/a"})", R"({"path": "/a"})"},
    {"string", R"("text")", R"("text")"},
    {"number", "42", "42"},
    {"null", "null", "null"},
    {"empty file", "", "[]"},
    {"no JSON value", "garbage", "[]"},
    {"damaged array keeps what was read", R"([{"path": "/a"}, {"path": "/b"}, {"path": )",
     R"([{"path": "/a"}, {"path": "/b"}, {"path": null}])"},
};

class ConfOpenTable : public ConfFileTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(ConfOpenTable, ReturnsWhatTheReaderBuilt)
{
    testsupport::writeFile(conf(), GetParam().content);
    EXPECT_EQ(IndexFolderConfOpen(), parseJson(GetParam().expected));
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Contents, ConfOpenTable, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return caseName(info.param.name); });

TEST_F(ConfFileTest, CommentsAreCollectedOnTheValues)
{
    testsupport::writeFile(conf(), "// the list\n[\n  {\"path\": \"/a\"} // first\n]\n");
    Json::Value stored = IndexFolderConfOpen();
    ASSERT_TRUE(stored.isArray());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["path"].asString(), "/a");
    EXPECT_TRUE(stored.hasComment(Json::commentBefore));
    EXPECT_EQ(stored.getComment(Json::commentBefore), "// the list");
}

TEST_F(ConfFileTest, NestingDeeperThanTheReaderAllowsDoesNotThrow)
{
    testsupport::writeFile(conf(), std::string(100000, '['));
    Json::Value stored;
    EXPECT_NO_THROW(stored = IndexFolderConfOpen());
    EXPECT_TRUE(stored.isArray());
}

TEST_F(ConfFileTest, DirectoryInPlaceOfTheFileReadsAsEmptyArray)
{
    testsupport::makeDirs(conf());
    EXPECT_EQ(IndexFolderConfOpen(), Json::Value(Json::arrayValue));
}

// ---- IndexFolderConfSave ------------------------------------------------

TEST_F(ConfFileTest, SaveWritesStyledTextThatReadsBackEqual)
{
    const Json::Value list = sampleList();
    ASSERT_EQ(IndexFolderConfSave(list), 0);
    EXPECT_EQ(testsupport::readFile(conf()), list.toStyledString());
    EXPECT_EQ(IndexFolderConfOpen(), list);
    EXPECT_THAT(testsupport::syslogLines(), IsEmpty());
}

// The stored text is exactly what jsoncpp's default stream writer makes of
// the value (the library writes it with a writer of its own): names and
// strings with every kind of byte, numbers at their limits and with a
// fraction, empty and nested containers, and the values the own writer
// leaves to jsoncpp (those with comments).
std::string jsoncppStyled(const Json::Value& value)
{
    const std::string leading = value.hasComment(Json::commentBefore) ? "\n" : "";
    return leading + Json::writeString(Json::StreamWriterBuilder(), value) + "\n";
}

Json::Value trickyValues()
{
    Json::Value values(Json::arrayValue);
    values.append(parseJson(R"([{"path": "/docs", "name": "Tab\tQuote\"Back\\slash"}])"));
    values.append(Json::Value(std::string("nul\0byte\x01\x1f\x7f", 11)));
    values.append(Json::Value("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"));
    // Bytes that are no UTF-8: cut short, a stray continuation byte, an
    // overlong form, an encoded surrogate, a lead byte of five.
    values.append(
        Json::Value("\xC3 \x80"
                    "A \xC0\x80 \xED\xA0\x80 \xF8\x88\x80\x80\x80 \xE6\x97"));
    values.append(Json::Value(Json::Int64(-9223372036854775807LL - 1)));
    values.append(Json::Value(Json::UInt64(18446744073709551615ULL)));
    values.append(Json::Value(Json::Int64(0)));
    values.append(Json::Value(Json::arrayValue));
    values.append(Json::Value(Json::objectValue));
    values.append(parseJson(R"([[[]], [{}], {"a": [1, [2, {"b": null}]], "": true}, false])"));
    Json::Value keys(Json::objectValue);
    keys[std::string("k\0ey", 4)] = 1;
    keys["\xC3\xA9"] = "\n";
    keys["\""] = Json::Value(Json::objectValue);
    values.append(keys);
    values.append(parseJson(R"([1.5, 2.0e300, -0.0])"));
    Json::Value commented = parseJson(R"([{"path": "/docs"}])");
    commented[0]["path"].setComment(std::string("// where"), Json::commentAfterOnSameLine);
    commented.setComment(std::string("// the list"), Json::commentBefore);
    values.append(commented);
    // Left to jsoncpp only at its end, after more text than one piece of
    // the own writer's output: what it wrote by then is thrown away.
    Json::Value large(Json::arrayValue);
    for (int i = 0; i < 3000; ++i) {
        large.append(parseJson(R"({"path": "/docs/a-folder-of-many", "name": "folder"})"));
    }
    Json::Value last = parseJson(R"({"path": "/docs/last"})");
    last["path"].setComment(std::string("// the last"), Json::commentAfterOnSameLine);
    large.append(last);
    values.append(large);
    return values;
}

TEST_F(ConfFileTest, SaveWritesExactlyWhatTheJsonWriterWrites)
{
    std::vector<Json::Value> values;
    for (const Json::Value& value : trickyValues()) {
        values.push_back(value);
    }
    std::mt19937 random(20261226);
    for (int i = 0; i < 200; ++i) {
        values.push_back(testsupport::randomJsonValue(random, 4));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("value " + std::to_string(i) + ": " + values[i].toStyledString());
        ASSERT_EQ(IndexFolderConfSave(values[i]), 0);
        ASSERT_EQ(testsupport::readFile(conf()), jsoncppStyled(values[i]));
    }
}

// The reader takes an unclosed "/* ..." for a whole comment when the text
// ends in "/", as a file cut short inside a comment can. Written back as it
// stands, such a comment would swallow the members after it.
struct CutShortCase {
    const char* name;
    const char* text;
    const char* expected;
    const char* keptComment;  // a comment the saved file still holds, or ""
};

const CutShortCase kCutShortCases[] = {
    {"inside a comment before a member",
     "[{\"path\": \"/a\"},\n {\"path\": \"/b\",\n  \"name\": /* see /docs/",
     R"([{"path": "/a"}, {"name": null, "path": "/b"}])", ""},
    {"slash star slash in an object", "// mine\n{\"path\": \"/b\",\n \"name\": /*/",
     R"({"name": null, "path": "/b"})", "// mine"},
    {"after the whole list", "[{\"path\": \"/a\"}]\n/* see /docs/", R"([{"path": "/a"}])", ""},
    {"line comment ending in a slash", "[{\"path\": \"/a\"}] // see /docs/", R"([{"path": "/a"}])",
     "// see /docs/"},
    {"closed comment then a slash", "[{\"path\": \"/a\"} /* ok */ /", R"([{"path": "/a"}])",
     "/* ok */"},
};

class CutShortTable : public ConfFileTest, public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(CutShortTable, ListSurvivesASaveAndReadBack)
{
    testsupport::writeFile(conf(), GetParam().text);
    const Json::Value stored = IndexFolderConfOpen();
    ASSERT_EQ(stored, parseJson(GetParam().expected));

    ASSERT_EQ(IndexFolderConfSave(stored), 0);
    EXPECT_EQ(IndexFolderConfOpen(), stored);
    const std::string keptComment = GetParam().keptComment;
    if (!keptComment.empty()) {
        EXPECT_THAT(testsupport::readFile(conf()), ::testing::HasSubstr(keptComment));
    }
}

INSTANTIATE_TEST_SUITE_P(CutShort, CutShortTable, ::testing::ValuesIn(kCutShortCases),
                         [](const auto& info) { return caseName(info.param.name); });

TEST_F(ConfFileTest, SaveSignalsBothDaemonsInOrderAfterTheFileIsInPlace)
{
    testsupport::writeFile(conf(), "[]\n");
    const Json::Value list = sampleList();
    fakeplatform::setSignalHook([&] {
        testsupport::recordEvent(
            "conf holds new list: " +
            std::string(testsupport::readFile(conf()) == list.toStyledString() ? "yes" : "no"));
    });
    ASSERT_EQ(IndexFolderConfSave(list), 0);
    EXPECT_THAT(
        testsupport::events(),
        ElementsAre("conf holds new list: yes",
                    "DORVUProcSignalByPidFile " + testsupport::indexDaemonPidFile() + " 12",
                    "conf holds new list: yes",
                    "DORVUProcSignalByPidFile " + testsupport::mediaServerPidFile() + " 18"));
}

TEST_F(ConfFileTest, EmptyArrayIsWrittenAndStillSignalled)
{
    testsupport::writeFile(conf(), sampleList().toStyledString());
    ASSERT_EQ(IndexFolderConfSave(Json::Value(Json::arrayValue)), 0);
    EXPECT_EQ(testsupport::readFile(conf()), "[]\n");
    EXPECT_EQ(signals().size(), 2u);
}

TEST_F(ConfFileTest, SavedFileIsNotWorldWritable)
{
    const mode_t oldMask = umask(0);
    const int rc = IndexFolderConfSave(sampleList());
    umask(oldMask);
    ASSERT_EQ(rc, 0);
    struct stat info;
    ASSERT_EQ(stat(conf().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(ConfFileTest, LeftoverTempFileOfAnInterruptedSaveIsReplaced)
{
    testsupport::writeFile(testsupport::confTempPath(), "[ {\"path\": \"/half");
    ASSERT_EQ(IndexFolderConfSave(sampleList()), 0);
    EXPECT_EQ(IndexFolderConfOpen(), sampleList());
    EXPECT_THAT(etcFiles(), ElementsAre(testsupport::kConfFileName, testsupport::kConfLockName));
}

TEST_F(ConfFileTest, SaveWaitsForTheHolderOfTheLock)
{
    testsupport::writeFile(conf(), "[]\n");
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = testsupport::startChild([&] {
        // Another process of the device holding the lock file's flock.
        int lockFd = open(testsupport::confLockPath().c_str(), O_WRONLY | O_CREAT, 0644);
        char byte = lockFd >= 0 && flock(lockFd, LOCK_EX) == 0 ? 'L' : 'F';
        (void)!write(fromChild[1], &byte, 1);
        (void)!read(toChild[0], &byte, 1);  // hold the lock until told
        // Still holding it: the parent's save must not have happened yet.
        byte = testsupport::readFile(conf()) == "[]\n" ? 'K' : 'X';
        (void)!write(fromChild[1], &byte, 1);
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(read(fromChild[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'L');
    // Let the child go only once this process is blocked in the save: the
    // child is released from a second thread of control, a helper process.
    const pid_t releaser = testsupport::startChild([&] {
        usleep(200 * 1000);
        (void)!write(toChild[1], "g", 1);
        return 0;
    });
    EXPECT_EQ(IndexFolderConfSave(sampleList()), 0);
    ASSERT_EQ(read(fromChild[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'K') << "the save ran while another process held the lock";
    EXPECT_EQ(IndexFolderConfOpen(), sampleList());
    testsupport::waitForChild(child);
    testsupport::waitForChild(releaser);
}

}  // namespace
