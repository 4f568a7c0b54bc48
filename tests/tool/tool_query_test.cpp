// SPDX-License-Identifier: MIT
// The commands that only look: list, stored, default and find. A table for
// a person, strict JSON with --json, and nothing changed.
#include <unistd.h>

#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tool_device.h"

namespace tooltest {
namespace {

// Each test here sets up a device state (the stored list, the service links or the share
// database), runs the tool as a child process and compares its exit status, standard output and
// standard error with what is expected. Tables are compared byte for byte, while JSON is parsed
// first, so its layout is free but its content is not. The files on disk are shared by the runs
// within one test, so a step that removes one comes after the runs that need it. Across the tests,
// status 0 is an answer, 1 a negative answer and 2 a request that could not be answered.
class ToolQueryTest : public ToolDeviceTest {};

// A stored entry with the path of a default one is merged into it, not listed twice: /music keeps
// its name and its default mark, and takes the stored media flags, so its row reads "music,video".
TEST_F(ToolQueryTest, ListGivesTheDefaultEntriesWithStoredFlagsThenTheStoredEntries)
{
    Json::Value storedMusic = defaultEntry("music");
    storedMusic["video"] = true;  // the user also indexes videos in the music share
    const Json::Value reports = entry("/docs/reports", true, false, true);
    // The file holds reports before music, the reverse of the order expected below, so a listing
    // that merely followed the file would fail.
    storeList(list({reports, storedMusic}));

    const ToolResult table = runUnchanged({"list"});
    ASSERT_EQ(table.exitStatus, 0) << describe({"list"}, table);
    EXPECT_EQ(table.err, "");
    // A column is as wide as its longest cell plus two spaces: "/docs/reports" has 13 characters,
    // so NAME begins after 15. The last column is not padded, and trailing spaces would fail the
    // comparison.
    EXPECT_EQ(table.out,
              "PATH           NAME            MEDIA        DEFAULT\n"
              "/photo         Default Folder  photo        yes\n"
              "/music         Default Folder  music,video  yes\n"
              "/video         Default Folder  video        yes\n"
              "/docs/reports  reports         photo,video  no\n");

    const ToolResult json = runUnchanged({"list", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << describe({"list", "--json"}, json);
    EXPECT_TRUE(isStrictJson(json.out));
    Json::Value expectedMusic = defaultEntry("music");
    expectedMusic["video"] = true;
    EXPECT_EQ(parseJson(json.out),
              list({defaultEntry("photo"), expectedMusic, defaultEntry("video"), reports}));
    expectNoSignals();
}

TEST_F(ToolQueryTest, ListLeavesOutMediaSharesWhoseServiceLinkIsGone)
{
    // With the link gone /music is dropped silently: the command still exits with 0 and lists the
    // other two shares in their usual order.
    unlink(testsupport::serviceLink("music").c_str());
    const ToolResult result = runUnchanged({"list", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << describe({"list"}, result);
    EXPECT_EQ(parseJson(result.out), list({defaultEntry("photo"), defaultEntry("video")}));
}

TEST_F(ToolQueryTest, StoredPrintsTheFileWithoutDefaultsAndTakesItBack)
{
    // The three flags are photo, music and video in that order, so the second entry shows as
    // "music,video". Neither path is a media share itself, so a default entry slipping into the
    // output would show as an extra row.
    const Json::Value stored =
        list({entry("/docs/reports", true, false, false), entry("/music/live", false, true, true)});
    storeList(stored);
    const ToolResult table = runUnchanged({"stored"});
    ASSERT_EQ(table.exitStatus, 0) << describe({"stored"}, table);
    EXPECT_EQ(table.out,
              "PATH           NAME     MEDIA        DEFAULT\n"
              "/docs/reports  reports  photo        no\n"
              "/music/live    live     music,video  no\n");

    const ToolResult json = runUnchanged({"stored", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << describe({"stored", "--json"}, json);
    EXPECT_EQ(parseJson(json.out), stored);
    // What stored --json prints, apply takes back as it is: nothing changes.
    const std::string backup = inputFile("backup.json", json.out);
    // The backup holds the exact bytes that stored printed, not a list built again by the test, so
    // this also proves that the tool can read its own output format.
    const ToolResult restored = runUnchanged({"apply", backup, "--dry-run", "--json"});
    ASSERT_EQ(restored.exitStatus, 0) << describe({"apply", backup}, restored);
    const Json::Value plan = parseJson(restored.out);
    // Each section has to be there as an empty array. A key missing from the plan reads as null,
    // which does not equal an empty array, so leaving a section out fails as well.
    for (const char* section : {"setAside", "added", "deleted", "updated", "indexerRuns"}) {
        EXPECT_EQ(plan[section], Json::Value(Json::arrayValue)) << section;
    }

    // This comes last because the runs above need the stored file. Without the file the stored
    // list counts as empty, not as an error: status 0, with "(no entries)" for a person and an
    // empty array for a program.
    unlink(testsupport::confPath().c_str());
    const ToolResult missing = runUnchanged({"stored"});
    EXPECT_EQ(missing.exitStatus, 0) << describe({"stored"}, missing);
    EXPECT_EQ(missing.out, "(no entries)\n");
    EXPECT_EQ(runUnchanged({"stored", "--json"}).out, "[]\n");
}

TEST_F(ToolQueryTest, JsonOutputIsStrictJsonWhenTheStoredFileHoldsComments)
{
    // The library keeps comments of a hand-edited file; no output shows them.
    testsupport::writeFile(testsupport::confPath(),
                           "// edited by hand\n"
                           "[\n"
                           "  /* the reports */ {\"path\": \"/docs/reports\", \"name\": \"r\",\n"
                           "    \"photo\": true, \"music\": false, \"video\": false,\n"
                           "    \"default\": false}  // end\n"
                           "]\n");
    // The name "r" differs from the last part of the path, which is what entry() uses as a name.
    // The output must therefore carry the name from the file and not one derived from the path.
    const Json::Value reports =
        testsupport::indexFolderEntry("r", "/docs/reports", true, false, false, false);
    // The two listing commands print an array, but find prints the one covering entry as a bare
    // object. It is asked about a folder below /docs/reports, so the answer comes from an entry
    // higher up.
    const std::vector<std::pair<Args, Json::Value>> cases = {
        {{"stored", "--json"}, list({reports})},
        {{"list", "--json"},
         list({defaultEntry("photo"), defaultEntry("music"), defaultEntry("video"), reports})},
        {{"find", "/docs/reports/2024", "--json"}, reports},
    };
    for (const auto& [args, expected] : cases) {
        const ToolResult result = runUnchanged(args);
        EXPECT_EQ(result.exitStatus, 0) << describe(args, result);
        EXPECT_EQ(result.err, "") << describe(args, result);
        EXPECT_TRUE(isStrictJson(result.out)) << describe(args, result);
        // These two searches look at the raw text and would also match inside a string value.
        // Paths and names used in this test must therefore never contain either comment mark.
        EXPECT_EQ(result.out.find("//"), std::string::npos) << describe(args, result);
        EXPECT_EQ(result.out.find("/*"), std::string::npos) << describe(args, result);
        EXPECT_EQ(parseJson(result.out), expected) << describe(args, result);
    }
}

TEST_F(ToolQueryTest, TheTableShowsAsJsonWhatWouldNotPrintAsItself)
{
    // Printed raw, the tab would shift the columns after it. The cell is shown as a quoted JSON
    // string instead, and its width is that of the escaped text: 12 characters with the quotes,
    // which sets the NAME column at 14.
    Json::Value tabbed = entry("/docs/reports", false, false, true);
    tabbed["name"] = "two\twords";
    Json::Value bare(Json::objectValue);
    bare["path"] = "/docs";
    // This copies bare before the path is replaced, so it lacks the name and the default flag too.
    // Missing fields show as "-" for the name and the media, and as "no" for the default; the
    // number 5 prints as itself.
    Json::Value numbered = bare;
    numbered["path"] = 5;
    numbered["photo"] = "yes";  // not true: no media type
    Json::Value introducer = entry("/docs/csi", false, false, true);
    // The literal is split because a hexadecimal escape takes in every hex digit that follows:
    // written in one piece, the 2 would become part of the escape instead of a character of its
    // own.
    introducer["name"] =
        "a\xC2\x9B"
        "2J";  // U+009B, a C1 control sequence introducer
    storeList(list({tabbed, bare, numbered, introducer}));
    const ToolResult result = runUnchanged({"stored"});
    ASSERT_EQ(result.exitStatus, 0) << describe({"stored"}, result);
    EXPECT_EQ(result.out,
              "PATH           NAME          MEDIA  DEFAULT\n"
              "/docs/reports  \"two\\twords\"  video  no\n"
              "/docs          -             -      no\n"
              "5              -             -      no\n"
              "/docs/csi      \"a\\u009b2J\"   video  no\n");
}

// Cells are padded by the columns a terminal gives them: two for Chinese,
// Korean and fullwidth characters, none for a combining accent, whatever the
// locale (the command sets none: it runs in the C locale, as on the device).
TEST_F(ToolQueryTest, TheTableLinesUpWideAndCombiningCharacters)
{
    Json::Value fullwidth = entry("/photo/trip", true, false, false);
    // Four characters, 12 bytes in UTF-8 and 8 terminal columns. It is the widest name, so the
    // NAME column is 8 plus 2 columns wide; counting bytes would make it 14, counting characters
    // too narrow.
    fullwidth["name"] = "\xEF\xBC\xB4\xEF\xBC\xB2\xEF\xBC\xA9\xEF\xBC\xB0";  // "TRIP", fullwidth
    storeList(
        list({entry("/docs/\xE6\x8A\xA5\xE5\x91\x8A", true, false, false),  // Chinese, 4 columns
              entry("/docs/cafe\xCC\x81", false, true, false),  // e and a combining accent
              entry("/music/\xED\x95\x9C\xEA\xB5\xAD", false, false, true),  // Korean, 4 columns
              fullwidth}));
    const ToolResult result = runUnchanged({"stored"});
    ASSERT_EQ(result.exitStatus, 0) << describe({"stored"}, result);
    // The widest paths take 11 columns, such as "/music/" (7) and two Korean characters (4), so
    // NAME begins after 13. The accented path is 12 bytes but 10 columns, and so gets three
    // spaces.
    EXPECT_EQ(result.out,
              "PATH         NAME      MEDIA  DEFAULT\n"
              "/docs/\xE6\x8A\xA5\xE5\x91\x8A   \xE6\x8A\xA5\xE5\x91\x8A      photo  no\n"
              "/docs/cafe\xCC\x81   cafe\xCC\x81      music  no\n"
              "/music/\xED\x95\x9C\xEA\xB5\xAD  \xED\x95\x9C\xEA\xB5\xAD      video  no\n"
              "/photo/trip  \xEF\xBC\xB4\xEF\xBC\xB2\xEF\xBC\xA9\xEF\xBC\xB0  photo  no\n");
}

TEST_F(ToolQueryTest, DefaultPrintsTheEntryOfAMediaShare)
{
    for (const char* share : {"photo", "music", "video"}) {
        const ToolResult json = runUnchanged({"default", share, "--json"});
        ASSERT_EQ(json.exitStatus, 0) << describe({"default", share}, json);
        EXPECT_EQ(parseJson(json.out), defaultEntry(share));
        EXPECT_EQ(json.err, "");
    }
    // The share name is matched whatever its case, and the entry found shows the share's own path,
    // /photo, not the spelling given.
    const ToolResult table = runUnchanged({"default", "PHOTO"});
    ASSERT_EQ(table.exitStatus, 0) << describe({"default", "PHOTO"}, table);
    EXPECT_EQ(table.out,
              "PATH    NAME            MEDIA  DEFAULT\n"
              "/photo  Default Folder  photo  yes\n");
}

TEST_F(ToolQueryTest, DefaultWithoutAnEntryExitsWithOneAndSaysWhy)
{
    // Only the link of video is removed, so the cases cover two different reasons: a share that
    // never has a default entry, and a media share whose entry cannot be derived at the moment.
    // The second message alone offers --fallback, which does not help homes either.
    unlink(testsupport::serviceLink("video").c_str());
    const struct {
        Args args;
        std::string message;
    } cases[] = {
        {{"default", "docs"}, "no default entry for 'docs': only photo, music and video have one"},
        {{"default", "homes", "--fallback"},
         "no default entry for 'homes': only photo, music and video have one"},
        {{"default", "video"},
         "no default entry for 'video': its service link does not lead into a share "
         "(--fallback gives /video)"},
    };
    for (const auto& noEntry : cases) {
        const ToolResult result = runUnchanged(noEntry.args);
        EXPECT_EQ(result.exitStatus, 1) << describe(noEntry.args, result);
        EXPECT_EQ(result.out, "") << describe(noEntry.args, result);
        EXPECT_EQ(result.err, answerLine(noEntry.message)) << describe(noEntry.args, result);

        // With --json the same message is given twice: in the document on standard output, and as
        // the usual line on standard error. The document holds the bare message, without what
        // answerLine adds.
        Args json = noEntry.args;
        json.push_back("--json");
        const ToolResult document = runUnchanged(json);
        EXPECT_EQ(document.exitStatus, 1) << describe(json, document);
        ASSERT_TRUE(isStrictJson(document.out)) << describe(json, document);
        EXPECT_EQ(parseJson(document.out)["answer"]["message"], noEntry.message)
            << describe(json, document);
        EXPECT_EQ(document.err, answerLine(noEntry.message)) << describe(json, document);
    }

    // The link of video is still missing here, which is what makes the fallback apply.
    const ToolResult fallback = runUnchanged({"default", "Video", "--fallback", "--json"});
    ASSERT_EQ(fallback.exitStatus, 0) << describe({"default", "Video", "--fallback"}, fallback);
    // The caller's spelling is kept in the fallback path.
    EXPECT_EQ(parseJson(fallback.out), entry("/Video", false, false, true, true));
}

// A line the library logs again within one command (each derivation of a
// default entry looks up the same bin path) is shown once.
TEST_F(ToolQueryTest, ALibraryLineIsShownOncePerCommand)
{
    // Without the share database the lookup of the bin path fails, which makes the library log the
    // line this test counts. The removal is asserted because the test means nothing if the
    // database is still there.
    ASSERT_EQ(unlink(testsupport::shareDBPath().c_str()), 0);
    // The message is matched whole, "indexutils:62" included, so a change to that prefix in the
    // library has to be followed here.
    const std::string line = "velk-indexfolder: indexutils:62 Fail to get share bin path from [" +
                             volumePath() + "/photo]\n";
    for (const Args& args : {Args{"default", "photo"}, Args{"default", "photo", "--json"},
                             Args{"list"}, Args{"check"}}) {
        const ToolResult result = runUnchanged(args);
        EXPECT_NE(result.err.find(line), std::string::npos) << describe(args, result);
        // The first and the last match being the same means exactly one occurrence. When there is
        // none the two are equal as well, so the check before this one is needed.
        EXPECT_EQ(result.err.find(line), result.err.rfind(line)) << describe(args, result);
        // No line twice, whatever it is.
        std::set<std::string> lines;
        std::istringstream text(result.err);
        for (std::string one; std::getline(text, one);) {
            EXPECT_TRUE(lines.insert(one).second) << one << "\n" << describe(args, result);
        }
    }
}

// What a message quotes of an argument never carries a raw control
// character to the terminal: each is written as an escape.
TEST_F(ToolQueryTest, MessagesEscapeTheControlCharactersOfArguments)
{
    // No such file is created: the name is there to be quoted in a "cannot read" message. The
    // expected text escapes only the control character and keeps the rest of the path as it is.
    const std::string missing = inputFolder() + "/no\x1b[2Jfile";
    const std::string missingShown = inputFolder() + "/no\\u001b[2Jfile";
    const struct {
        Args args;
        std::string shown;  // what the message must hold
    } cases[] = {
        {{"find", "/docs/\x1b[31mred"}, "/docs/\\u001b[31mred"},
        {{"find", "/no\tshare/x"}, "/no\\tshare/x"},
        {{"find", "/docs/a\nb"}, "/docs/a\\nb"},
        {{"find", "/docs/\x7f"}, "/docs/\\u007f"},
        {{"default", "pho\x1bto"}, "'pho\\u001bto'"},
        {{"apply", missing}, missingShown + ": cannot read"},
        {{"find", "/docs", "--list", missing}, missingShown + ": cannot read"},
        {{"list", "--bo\x1bx"}, "'--bo\\u001bx'"},
        {{"he\x01lp"}, "he\\u0001lp"},
    };
    for (const auto& c : cases) {
        const ToolResult result = runUnchanged(c.args);
        EXPECT_NE(result.err.find(c.shown), std::string::npos) << describe(c.args, result);
        for (const char byte : result.err) {
            // Where char is signed, a UTF-8 byte of 0x80 or more is negative and would wrongly
            // count as below 0x20, hence the conversion. Newline is let through since it ends each
            // message; one from an argument is still caught by the search for its escaped form.
            const auto code = static_cast<unsigned char>(byte);
            EXPECT_TRUE(byte == '\n' || (code >= 0x20 && code != 0x7f))
                << "raw byte " << int{code} << "\n"
                << describe(c.args, result);
        }
    }
}

// The status decides how the output is read: for 0 it is compared with the path of the printed
// entry, for 1 and 2 with the bare message, to which the test adds the line form that standard
// error has.
struct FindCase {
    std::string sharePath;
    int exitStatus;
    std::string output;  // the covering entry's path (status 0) or the message
};

TEST_F(ToolQueryTest, FindAnswersWithTheDeepestCoveringEntryOrSaysWhyNot)
{
    // The third path ends in '/', and the first case below expects it not to count: a search for
    // /docs/reports/2024/q1 is answered by /docs/reports, the deepest of the other entries above
    // that folder.
    storeList(list({entry("/docs", true, false, false), entry("/docs/reports", false, false, true),
                    entry("/docs/reports/2024/q1/", true, true, true)}));
    const std::string pathHint = "; it is a share path such as /photo/2024/trip";
    // Being below a stored entry is not enough: /docs/missing lies under /docs, yet it gives
    // status 2 because there is no such folder on disk. Status 1 is kept for a folder that exists
    // but has no entry, such as /homes/anna. Only malformed paths get the hint.
    const std::vector<FindCase> cases = {
        {"/docs/reports/2024/q1", 0, "/docs/reports"},
        {"/docs/reports", 0, "/docs/reports"},
        {"/docs", 0, "/docs"},
        {"/music/live", 0, "/music"},  // through the symbolic link
        {"/photo/2024/trip", 0, "/photo"},
        {"/homes/anna", 1, "no entry covers /homes/anna"},
        {"/nosuch/folder", 2, "/nosuch/folder: unknown share"},
        {"/docs/missing", 2, "/docs/missing: folder missing (" + diskPath("/docs/missing") + ")"},
        {"/docs/readme.txt", 2,
         "/docs/readme.txt: folder missing (" + diskPath("/docs/readme.txt") + ")"},
        {"/docs/../photo", 2, "SHARE_PATH '/docs/../photo' has a '..' component" + pathHint},
        {"//docs/reports", 2, "SHARE_PATH '//docs/reports' names no share" + pathHint},
        {"/docs/reports/", 2, "SHARE_PATH '/docs/reports/' ends in '/'" + pathHint},
        {"docs/reports", 2, "SHARE_PATH 'docs/reports' does not begin with '/'" + pathHint},
        {"", 2, "SHARE_PATH '' is empty" + pathHint},
    };
    // Read once before the loop, so that each entry find prints can be compared whole, with its
    // name and flags, to an entry of the effective list and not by its path alone.
    const Json::Value effective = parseJson(runUnchanged({"list", "--json"}).out);
    for (const FindCase& find : cases) {
        const Args args = {"find", find.sharePath, "--json"};
        const ToolResult result = runUnchanged(args);
        EXPECT_EQ(result.exitStatus, find.exitStatus) << describe(args, result);
        ASSERT_TRUE(isStrictJson(result.out)) << describe(args, result);
        const Json::Value printed = parseJson(result.out);
        const std::string message =
            find.exitStatus == 1 ? answerLine(find.output) : errorLine(find.output);
        if (find.exitStatus == 0) {
            EXPECT_EQ(printed["path"].asString(), find.output) << describe(args, result);
            bool isEntryOfList = false;
            for (const Json::Value& element : effective) {
                isEntryOfList = isEntryOfList || element == printed;
            }
            EXPECT_TRUE(isEntryOfList) << describe(args, result);
            EXPECT_EQ(result.err, "");
        } else if (find.exitStatus == 1) {
            // A negative answer: the document says so, and names the folder.
            EXPECT_EQ(printed["covered"], false) << describe(args, result);
            EXPECT_EQ(printed["sharePath"], find.sharePath) << describe(args, result);
            EXPECT_EQ(printed["answer"]["message"], find.output) << describe(args, result);
            EXPECT_EQ(result.err, message) << describe(args, result);
        } else {
            EXPECT_EQ(printed["error"]["message"], find.output) << describe(args, result);
            EXPECT_EQ(result.err, message) << describe(args, result);
        }
        // --quiet: the same status, and only errors.
        const Args quiet = {"find", find.sharePath, "--quiet"};
        const ToolResult silent = runUnchanged(quiet);
        EXPECT_EQ(silent.exitStatus, find.exitStatus) << describe(quiet, silent);
        EXPECT_EQ(silent.out, "") << describe(quiet, silent);
        // A negative answer is silent with --quiet and shows only in the status; a request that
        // could not be answered still prints its message.
        EXPECT_EQ(silent.err, find.exitStatus == 2 ? message : "") << describe(quiet, silent);
        // Without --json, nothing but a covering entry goes to standard output.
        if (find.exitStatus != 0) {
            const Args plain = {"find", find.sharePath};
            const ToolResult text = runUnchanged(plain);
            EXPECT_EQ(text.out, "") << describe(plain, text);
            EXPECT_EQ(text.err, message) << describe(plain, text);
        }
    }
    const ToolResult table = runUnchanged({"find", "/docs/reports/2024/q1"});
    EXPECT_EQ(table.out,
              "PATH           NAME     MEDIA  DEFAULT\n"
              "/docs/reports  reports  video  no\n");
    expectNoSignals();
}

TEST_F(ToolQueryTest, FindWithAListSearchesThatListOnly)
{
    // The stored /docs entry would cover the folder searched for below. Getting the entry of the
    // given file instead shows that the stored list is not consulted.
    storeList(list({entry("/docs", true, false, false)}));
    const Json::Value quarter = entry("/docs/reports/2024", false, true, false);
    const std::string file = inputFile("list.json", styled(list({quarter})));

    const ToolResult fromFile =
        runUnchanged({"find", "/docs/reports/2024/q1", "--list", file, "-j"});
    ASSERT_EQ(fromFile.exitStatus, 0) << describe({"find", "--list", file}, fromFile);
    EXPECT_EQ(parseJson(fromFile.out), quarter);

    // The effective list would cover /photo; the given one does not.
    const ToolResult uncovered = runUnchanged({"find", "/photo/2024/trip", "--list", file});
    EXPECT_EQ(uncovered.exitStatus, 1) << describe({"find", "--list", file}, uncovered);
    EXPECT_EQ(uncovered.err, answerLine("no entry covers /photo/2024/trip"));

    // "-" as the list means standard input. The braces fill the first member of ToolRun, its
    // input, and leave the others at their defaults, so that member has to stay first.
    const ToolResult fromInput = runUnchanged({"find", "/docs/reports/2024", "-l", "-", "-j"},
                                              ToolRun{styled(list({quarter}))});
    ASSERT_EQ(fromInput.exitStatus, 0) << describe({"find", "-l", "-"}, fromInput);
    EXPECT_EQ(parseJson(fromInput.out), quarter);
}

}  // namespace
}  // namespace tooltest
