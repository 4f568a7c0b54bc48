// SPDX-License-Identifier: MIT
// What the command prints as JSON is input it takes: for each form in which
// the library keeps entries, `stored --json` and `list --json` applied as
// the new list change nothing, and `find --json` is taken as the changed
// entries. check never calls what it cannot tell stale, gone or out of
// step, and says what recover does with a record of owed work it cannot
// read.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tool_device.h"

namespace tooltest {
namespace {

using testsupport::confDir;

Json::Value parsed(const std::string& text)
{
    return parseJson(text);
}

// One parameter of the round trip suite. title and stored are plain pointers and own nothing, so
// whatever they point at must outlive every test: title is a string literal, stored points into
// the static texts of storedForms.
struct StoredForm {
    const char* title;
    const char* stored;                   // the stored list, as JSON text
    std::vector<std::string> foundPaths;  // share paths that find answers with an entry
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// StoredForm; without it a failure would dump the bytes of the struct instead of the title.
void PrintTo(const StoredForm& form, std::ostream* out)
{
    *out << form.title;
}

// Every form keeps the three default entries first, as an apply of the
// effective list leaves them; a stored list without them is its own test.
const char kMusicDefault[] =
    R"({"name": "Default Folder", "path": "/music", "photo": false, "music": true, "video": false, "default": true})";
const char kVideoDefault[] =
    R"({"name": "Default Folder", "path": "/video", "photo": false, "music": false, "video": true, "default": true})";

// rest is pasted straight after the video entry, so it must bring its own leading comma, as in ",
// {...}"; an empty rest still gives a valid array. Only the photo default varies between the
// forms.
std::string withDefaults(const std::string& photoDefault, const std::string& rest)
{
    return "[" + photoDefault + ", " + kMusicDefault + ", " + kVideoDefault + rest + "]";
}

std::vector<StoredForm> storedForms()
{
    const std::string photo =
        R"({"name": "Default Folder", "path": "/photo", "photo": true, "music": false, "video": false, "default": true})";
    // Static because the forms below carry c_str() pointers into these strings, and the forms are
    // used long after this function has returned. The vector must not be changed once the pointers
    // are taken.
    static const std::vector<std::string> texts = {
        withDefaults(
            R"({"name": "Default Folder", "path": "/photo/", "photo": true, "music": false, "video": true, "default": true})",
            R"(, {"name": "reports", "path": "/docs/reports", "photo": true, "music": false, "video": false, "default": false})"),
        withDefaults(
            R"({"name": "Default Folder", "path": "/photo", "photo": true, "music": null, "video": null, "default": true})",
            R"(, {"name": null, "path": "/docs/reports", "photo": true, "music": null, "video": null, "default": null})"),
        withDefaults(
            photo,
            R"(, {"path": "/docs/reports", "photo": true}, {"name": "trip", "path": "/photo/2024/trip"})"),
        withDefaults(R"({"name": "Photos", "path": "/photo/", "photo": true, "default": true})",
                     R"(, {"path": "/docs/reports", "photo": true, "extra": [1, 2]})"),
    };
    // A found path may be the folder of an entry or lie below it: /docs/reports/2024/q1 is covered
    // by the entry /docs/reports. A new form needs paths that some entry covers, default entries
    // included.
    return {
        {"a default entry with a trailing slash",
         texts[0].c_str(),
         {"/photo/2024", "/docs/reports"}},
        {"null members", texts[1].c_str(), {"/photo/2024", "/docs/reports/2024"}},
        {"missing members", texts[2].c_str(), {"/photo/2024/trip", "/docs/reports"}},
        {"a default entry with its own name, missing flags and a slash",
         texts[3].c_str(),
         {"/photo", "/docs/reports/2024/q1"}},
    };
}

class ToolRoundTripTest : public ToolDeviceTest, public ::testing::WithParamInterface<StoredForm> {
protected:
    void SetUp() override
    {
        ToolDeviceTest::SetUp();
        // docs holds an entry in every form: its bit is in step.
        setShareStatus("docs", 0x21);
        // Stored before recover runs, so the form is already in place when the tests begin, and
        // the first test can demand that even a real apply leaves nothing new behind.
        storeList(parsed(GetParam().stored));
        // The lock files that every apply takes are there from the start, as
        // on a device that has applied before.
        const ToolResult recovered = runTool({"recover"});
        // A fatal failure in SetUp keeps gtest from running the test body, so no test judges an
        // apply on a device that was not prepared.
        ASSERT_EQ(recovered.exitStatus, 0) << describe({"recover"}, recovered);
    }

    // Prints with the command, and keeps the document as an input file.
    std::string printed(const Args& args, const std::string& name)
    {
        // The checks here are EXPECTs because an ASSERT returns no value and so does not compile
        // in a function that returns a string. After a failed check the caller therefore still
        // gets a file, holding whatever was printed.
        const ToolResult result = runUnchanged(args);
        EXPECT_EQ(result.exitStatus, 0) << describe(args, result);
        EXPECT_EQ(result.err, "") << describe(args, result);
        EXPECT_TRUE(isStrictJson(result.out));
        return inputFile(name, result.out);
    }
};

TEST_P(ToolRoundTripTest, StoredAndListOutputAppliedChangeNothing)
{
    // A precondition of the test: a form with findings would prove nothing about a healthy round
    // trip, so the test stops here.
    ASSERT_EQ(runUnchanged({"check"}).exitStatus, 0) << "the form is one check calls healthy";
    for (const char* command : {"stored", "list"}) {
        SCOPED_TRACE(command);
        const std::string file = printed({command, "--json"}, std::string(command) + ".json");
        for (const Args& apply : {Args{"apply", file, "--dry-run"}, Args{"apply", file}}) {
            const ToolResult result = runUnchanged(apply);
            EXPECT_EQ(result.exitStatus, 0) << describe(apply, result);
            // Looks at the command's own report, which covers the dry run as well; the indexer log
            // below is read once both applies are done.
            EXPECT_EQ(result.out.find("Indexer runs"), std::string::npos) << result.out;
        }
        EXPECT_EQ(testsupport::indexerRuns(), std::vector<std::string>());
    }
}

TEST_P(ToolRoundTripTest, FindOutputIsTakenAsTheChangedEntry)
{
    // Printed once and used for every path, which holds only because each pass checks that its
    // apply left the stored file byte for byte the same.
    const std::string stored = printed({"stored", "--json"}, "stored.json");
    for (const std::string& sharePath : GetParam().foundPaths) {
        SCOPED_TRACE(sharePath);
        const std::string found = printed({"find", sharePath, "--json"}, "found.json");
        // The path is taken from the answer, not from sharePath, since the two can differ: in the
        // first form /photo/2024 lies under the stored entry "/photo/".
        const std::string entryPath = parsed(testsupport::readFile(found))["path"].asString();
        const std::string conf = testsupport::readFile(testsupport::confPath());
        // Each pass must count only its own runs; with the log kept, the second pass would find
        // four instead of two. The result is ignored because there may be no log yet.
        unlink(testsupport::indexerLogPath().c_str());
        const Args apply{"apply", stored, found};
        const ToolResult result = runTool(apply);
        EXPECT_EQ(result.exitStatus, 0) << describe(apply, result);
        // The one entry is reindexed as updated, the list stays as stored.
        EXPECT_NE(result.out.find("Updated (1):\n  " + entryPath), std::string::npos) << result.out;
        EXPECT_EQ(testsupport::readFile(testsupport::confPath()), conf);
        // The report prints the path as stored, but the indexer is given the folder without a
        // slash at its end: "/photo/" is reported as it stands and looked for in the log as the
        // disk path of "/photo".
        std::string folder = entryPath;
        if (folder.back() == '/') {
            folder.pop_back();
        }
        const std::vector<std::string> runs = testsupport::indexerRuns();
        // Fatal, because the lines below index both runs.
        ASSERT_EQ(runs.size(), 2u) << describe(apply, result);
        // rfind with position 0 matches only at the start of the line. The space after the folder
        // keeps /photo from matching a longer name that begins the same way. For one folder, the
        // -D run has to come before the -A run.
        EXPECT_EQ(runs[0].rfind("-D " + diskPath(folder) + " ", 0), 0u) << runs[0];
        EXPECT_EQ(runs[1].rfind("-A " + diskPath(folder) + " ", 0), 0u) << runs[1];
    }
}

INSTANTIATE_TEST_SUITE_P(StoredForms, ToolRoundTripTest, ::testing::ValuesIn(storedForms()),
                         [](const ::testing::TestParamInfo<StoredForm>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and the titles hold spaces and a comma. Names must also differ, so
                             // two titles must not come out of caseName alike.
                             return testsupport::caseName(info.param.title);
                         });

// A fixture apart from the parameterized one: gtest does not let TEST_F and TEST_P share a suite,
// and these tests lay out their own stored list.
class ToolRoundTripDeviceTest : public ToolDeviceTest {};

// Without stored default entries the effective list adds them: applied, it
// stores them, and the device works as before: no run, no bit, the same
// effective list.
TEST_F(ToolRoundTripDeviceTest, TheEffectiveListWithoutStoredDefaultsAppliesAsTheSameList)
{
    setShareStatus("docs", 0x21);
    storeList(list({entry("/docs/reports", true, false, false)}));
    const ToolResult before = runTool({"list", "--json"});
    ASSERT_EQ(before.exitStatus, 0) << describe({"list", "--json"}, before);
    const std::string file = inputFile("list.json", before.out);
    const ToolResult applied = runTool({"apply", file});
    EXPECT_EQ(applied.exitStatus, 0) << describe({"apply", file}, applied);
    EXPECT_EQ(testsupport::indexerRuns(), std::vector<std::string>());
    EXPECT_EQ(testsupport::shareStatusInDB("docs"), 0x21u);
    // Compared as parsed values, so layout and the order of members do not count, while the order
    // of the entries does.
    EXPECT_EQ(parsed(runTool({"list", "--json"}).out), parsed(before.out));
}

// Each stored entry that apply would refuse is a finding that says how to
// mend it, and apply refuses exactly those elements.
TEST_F(ToolRoundTripDeviceTest, CheckNamesTheStoredEntriesApplyRefusesAndHowToMendThem)
{
    setShareStatus("docs", 0x21);
    // Elements 0 to 2 each break one rule; element 3, with a null flag, is acceptable and must
    // show up in neither command. The slash is refused here on an ordinary entry, whereas the
    // forms above hold default entries with one that check calls healthy.
    testsupport::writeFile(testsupport::confPath(),
                           R"([{"name": "r", "path": "/docs/reports/", "photo": true},
 {"name": 7, "path": "/docs/reports/2024"},
 {"path": "/docs/reports/2024/q1", "video": "yes"},
 {"name": "fine", "path": "/photo/2024", "photo": null}])");
    const ToolResult check = runUnchanged({"check"});
    EXPECT_EQ(check.exitStatus, 1) << describe({"check"}, check);
    for (const char* line :
         {"  /docs/reports/: apply refuses it (element 0: \"path\" \"/docs/reports/\" ends in "
          "'/'): store its path without the '/' at its end\n",
          "  /docs/reports/2024: apply refuses it (element 1: \"name\" is a number, not a string "
          "or null): make its \"name\" a string, or leave it out\n",
          "  /docs/reports/2024/q1: apply refuses it (element 2: \"video\" is a string, not true, "
          "false or null): make its \"video\" true or false\n"}) {
        EXPECT_NE(check.out.find(line), std::string::npos) << line << check.out;
    }
    const Json::Value report = parsed(runUnchanged({"check", "--json"}).out);
    std::set<Json::Int64> refused;
    for (const Json::Value& finding : report["findings"]) {
        if (finding["kind"] == "applyRefuses") {
            refused.insert(finding["element"].asInt64());
            EXPECT_TRUE(finding["fix"].isString() && !finding["fix"].asString().empty());
        }
    }
    // Equality of the sets fails on a missing element as well as on an extra one, whatever the
    // order of the findings.
    EXPECT_EQ(refused, (std::set<Json::Int64>{0, 1, 2}));

    const std::string file = inputFile("stored.json", runTool({"stored", "--json"}).out);
    const ToolResult apply = runUnchanged({"apply", file});
    EXPECT_EQ(apply.exitStatus, 2) << describe({"apply", file}, apply);
    // The colon ends the number, so "element 1:" cannot be met by an element 10. The check for
    // element 3 leaves it out, so that any mention fails.
    for (const char* element : {"element 0:", "element 1:", "element 2:"}) {
        EXPECT_NE(apply.err.find(element), std::string::npos) << apply.err;
    }
    EXPECT_EQ(apply.err.find("element 3"), std::string::npos) << apply.err;
}

// Findings that claim a fault: none of them may rest on a look that could
// not be made.
const std::set<std::string> kFaultKinds = {"staleDefault", "shareBit"};
// Looked up only for findings of kind "folder"; other reasons of that kind are let through.
const std::set<std::string> kGoneReasons = {"folder missing", "unknown share",
                                            "outside the shares"};

void expectNothingButCannotTell(const ToolResult& text, const Json::Value& report)
{
    for (const Json::Value& finding : report["findings"]) {
        const std::string kind = finding["kind"].asString();
        EXPECT_EQ(kFaultKinds.count(kind), 0u) << finding.toStyledString();
        if (kind == "folder") {
            EXPECT_EQ(kGoneReasons.count(finding["reason"].asString()), 0u)
                << finding.toStyledString();
        }
    }
    EXPECT_EQ(text.out.find("stale"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("matches no default entry"), std::string::npos) << text.out;
    // The first "missing" must be the start of the one allowed phrase. When neither occurs both
    // sides are npos and equal; a "folder missing" ahead of the phrase gives two different
    // positions.
    EXPECT_EQ(text.out.find("missing"), text.out.find("missing: the empty list")) << text.out;
    EXPECT_EQ(text.out.find("index folder bit clear"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("index folder bit set"), std::string::npos) << text.out;
}

TEST_F(ToolRoundTripDeviceTest, WhatCannotBeToldIsNeverStaleMissingOrOutOfStep)
{
    struct Case {
        const char* title;
        // Runs after the common layout and spoils it for the case. An ASSERT inside returns from
        // the lambda alone, so the test goes on after it fails.
        std::function<void()> layOut;
        std::vector<std::string> cannotTell;  // the entries told as not checkable now
    };
    const std::string database = testsupport::shareDBPath();
    const Case cases[] = {
        {"the share database unreadable",
         [&] { ASSERT_EQ(unlink(database.c_str()), 0); },
         {"/photo/", "/music", "/docs/reports", "/usb/music"}},
        {"the share database a folder",
         [&] {
             ASSERT_EQ(unlink(database.c_str()), 0);
             ASSERT_EQ(mkdir(database.c_str(), 0755), 0);
         },
         {"/photo/", "/music", "/docs/reports", "/usb/music"}},
        {"a database whose walk lists no share",
         [] { testsupport::writeShareDB({}); },
         {"/photo/", "/music", "/docs/reports", "/usb/music"}},
        {"a volume offline", [] {}, {"/usb/music"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The case with a folder in place of the database leaves that folder behind, so the path
        // is cleared before a file is written there again.
        testsupport::removeTree(database);
        testsupport::writeShareDB({{"photo", diskPath("/photo"), 0},
                                   {"music", diskPath("/music"), 0},
                                   {"video", diskPath("/video"), 0},
                                   {"docs", diskPath("/docs"), 0x21},
                                   {"usb", rooted("/volume2/usb"), 0x20}});
        storeList(list({testsupport::defaultEntry("/photo/", true, false, false),
                        defaultEntry("music"), entry("/docs/reports", true, false, false),
                        entry("/usb/music", false, true, false)}));
        // The offline case changes nothing here: the common layout already has usb on the second
        // volume, which is why /usb/music is expected in every case.
        c.layOut();
        const ToolResult text = runUnchanged({"check"});
        EXPECT_EQ(text.exitStatus, 1) << describe({"check"}, text);
        const ToolResult json = runUnchanged({"check", "--json"});
        const Json::Value report = parsed(json.out);
        expectNothingButCannotTell(text, report);
        for (const std::string& path : c.cannotTell) {
            // The two spaces and the colon pin the whole path, so "/music" is not satisfied by the
            // line for "/usb/music".
            EXPECT_NE(text.out.find("  " + path + ": cannot be checked now"), std::string::npos)
                << path << "\n"
                << text.out;
        }
        // Nothing else is said about an entry that cannot be checked.
        std::map<std::string, int> findingsOf;
        for (const Json::Value& finding : report["findings"]) {
            if (finding.isMember("entry")) {
                ++findingsOf[finding["entry"]["path"].asString()];
            }
        }
        for (const std::string& path : c.cannotTell) {
            // operator[] gives 0 for a path without findings, so an entry left out fails just as
            // one told twice does.
            EXPECT_EQ(findingsOf[path], 1) << path << "\n" << json.out;
        }
    }
}

TEST_F(ToolRoundTripDeviceTest, ARecordOfOwedWorkThatDoesNotReadIsToldAsRecoverWillSetItAside)
{
    struct Case {
        const char* record;
        const char* name;
        std::string text;
    };
    // The journal text is well-formed JSON with a number under "deleted", so parsing alone does
    // not make a record readable.
    const Case cases[] = {
        {"queue", "index_folder.conf.owed", "not a queue\n"},
        {"journal", "index_folder.conf.journal", "{\"deleted\": 3}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const std::string path = confDir() + "/" + c.name;
        testsupport::writeFile(path, c.text);
        const ToolResult check = runUnchanged({"check"});
        EXPECT_EQ(check.exitStatus, 1) << describe({"check"}, check);
        // The letters after ".bad." are expected literally: check prints the pattern, and the real
        // time and number exist only once recover has run.
        EXPECT_NE(check.out.find("  " + path + " cannot be read as a " + c.record +
                                 ": recover sets it aside as " + path + ".bad.YYYYMMDDTHHMMSSZ.N"),
                  std::string::npos)
            << check.out;
        EXPECT_EQ(check.out.find("owes work"), std::string::npos) << check.out;
        const Json::Value report = parsed(runUnchanged({"check", "--json"}).out);
        // Beside it, only the file set aside by the case before.
        std::vector<Json::Value> unusable;
        for (const Json::Value& finding : report["findings"]) {
            if (finding["kind"] != "setAsideFile") {
                unusable.push_back(finding);
            }
        }
        // Fatal, because the first element is read below.
        ASSERT_EQ(unusable.size(), 1u) << report.toStyledString();
        EXPECT_EQ(unusable[0]["kind"], "unusableRecord");
        EXPECT_EQ(unusable[0]["record"], c.record);
        EXPECT_EQ(unusable[0]["path"], path);

        // recover does what check said, under a name of that pattern.
        const ToolResult recovered = runTool({"recover"});
        EXPECT_EQ(recovered.exitStatus, 0) << describe({"recover"}, recovered);
        EXPECT_FALSE(testsupport::pathExists(path));
        // Mirrors the pattern that check printed: eight digits, T, six digits, Z, a dot and a
        // number.
        const std::regex named(std::string(c.name) + R"(\.bad\.\d{8}T\d{6}Z\.\d+)");
        EXPECT_TRUE(std::regex_search(recovered.out, named)) << recovered.out;
    }
}

}  // namespace
}  // namespace tooltest
