// SPDX-License-Identifier: MIT
// A stored file that is damaged or cannot be read: every command that reads
// it says so on standard error, with its place where there is one; list and
// stored exit with 1; apply refuses to work over it unless --force is given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <velk/indexutils.h>

#include "support/test_support.h"
#include "tool_device.h"

namespace tooltest {
namespace {

// Each row puts one broken text in the stored file and gives two expectations: the complaint and
// what the library still makes of the text. The rows drive both the refusal test and the --force
// test, so a new row is tried with every reader, with both refused applies and with a forced
// apply. The title only labels a failure.
struct StoredDamage {
    const char* title;
    std::string content;
    std::string problem;  // after "<conf>:" in the message
    // What the library reads from it, as stored --json prints it.
    std::string read;
};

const std::vector<StoredDamage> kDamages = {
    {"cut short in a string", "[\n  {\n    \"name\" : \"reports\",\n    \"path\" : \"/docs/rep",
     "4:14: the stored list is damaged: cut short: the list ends before it is complete",
     "[\n  {\n    \"name\" : \"reports\",\n    \"path\" : null\n  }\n]\n"},
    {"cut short after an entry", "[\n  {\"path\": \"/docs/reports\"},\n",
     "3:1: the stored list is damaged: cut short: the list ends before it is complete",
     "[\n  {\n    \"path\" : \"/docs/reports\"\n  },\n  null\n]\n"},
    {"junk after the list", "[{\"path\": \"/docs/reports\"}]\nxyz\n",
     "2:1: the stored list is damaged: junk after the list",
     "[\n  {\n    \"path\" : \"/docs/reports\"\n  }\n]\n"},
    {"a NUL byte", std::string("[{\"path\": \"/docs/reports\"}]\0[]", 30),
     "1:28: the stored list is damaged: a NUL byte",
     "[\n  {\n    \"path\" : \"/docs/reports\"\n  }\n]\n"},
    {"an object", "{\"path\": \"/docs/reports\"}\n",
     "1:1: the stored list is damaged: it holds an object, not a list",
     "{\n  \"path\" : \"/docs/reports\"\n}\n"},
    {"a string", "\"/docs/reports\"\n",
     "1:1: the stored list is damaged: it holds a string, not a list", "\"/docs/reports\"\n"},
    {"an element that is no entry", "[{\"path\": \"/docs/reports\"}, 7]",
     "1:29: the stored list is damaged: element 1 is a number, not an entry (an object)",
     "[\n  {\n    \"path\" : \"/docs/reports\"\n  },\n  7\n]\n"},
    {"empty", "", "1:1: the stored list is damaged: the file is empty", "[]\n"},
};

// The refusal names --force only where it would apply: over a damaged
// file, not over one that cannot be read.
std::string refusal(bool forceApplies)
{
    // The std::string is needed for the + to compile: without it both sides would be character
    // pointers. refusal(true) ends in "nothing was changed (--force applies anyway)",
    // refusal(false) in "nothing was changed".
    return std::string(
               "refusing to apply over it: added, deleted and updated entries would be told "
               "wrong; nothing was changed") +
           (forceApplies ? " (--force applies anyway)" : "");
}

// Holds the one sequence of commands that both the damaged and the unreadable cases go through, so
// the two kinds of trouble are held to the same wording and exit statuses.
class ToolStoredFileTest : public ToolDeviceTest {
protected:
    // The new list has a single entry, /music/live with music only, which none of the stored texts
    // in the damage table holds. A forced apply over any of them therefore reports exactly one
    // added entry.
    void SetUp() override
    {
        ToolDeviceTest::SetUp();
        newList_ = inputFile("new.json", styled(list({entry("/music/live", false, true, false)})));
    }

    // Every command that reads the stored file, but apply --force.
    void expectToldByEveryReader(const std::string& message, const std::string& storedJson,
                                 bool forceApplies, const ToolRun& run = {})
    {
        // The message brings its own separator after the path: ":4:14: the stored list..." for a
        // damage with a place, ": the stored list cannot be read..." for a file without one. For
        // stored, list and find this warning must be the whole of standard error.
        const std::string warning = warningLine(testsupport::confPath() + message);
        const ToolResult stored = runUnchanged({"stored", "--json"}, run);
        EXPECT_EQ(stored.exitStatus, 1) << describe({"stored"}, stored);
        EXPECT_EQ(stored.err, warning);
        EXPECT_TRUE(isStrictJson(stored.out)) << stored.out;
        // Compared as text, not as parsed JSON, so indentation and the final newline count too. It
        // also holds when the document is no list, as in the rows with an object or a string.
        EXPECT_EQ(stored.out, storedJson);

        const ToolResult effective = runUnchanged({"list", "--json"}, run);
        EXPECT_EQ(effective.exitStatus, 1) << describe({"list"}, effective);
        EXPECT_EQ(effective.err, warning);
        // Only the form is checked here, because list does not print the stored content as it
        // stands and its result differs from row to row.
        EXPECT_TRUE(isStrictJson(effective.out)) << effective.out;

        // find still answers: the warning tells how far to trust it.
        const ToolResult found = runUnchanged({"find", "/photo/2024/trip", "--json"}, run);
        EXPECT_EQ(found.exitStatus, 0) << describe({"find"}, found);
        EXPECT_EQ(found.err, warning);
        // No stored text used with this helper names a path under /photo, so the answer has to be
        // the default entry of the share.
        EXPECT_EQ(parseJson(found.out), defaultEntry("photo"));

        // For check the damage is a finding, not a warning: it is expected on standard output, on
        // an indented line of its own.
        const ToolResult checked = runUnchanged({"check"}, run);
        EXPECT_EQ(checked.exitStatus, 1) << describe({"check"}, checked);
        EXPECT_NE(checked.out.find("\n  " + testsupport::confPath() + message + "\n"),
                  std::string::npos)
            << describe({"check"}, checked);

        // A dry run is refused as well, since its preview would rest on the same unreliable stored
        // list. Both forms exit with 2, unlike the 1 of stored, list and check, and print two
        // error lines: first what is wrong with the file, then why nothing is done.
        for (const Args& args : {Args{"apply", newList_}, Args{"apply", newList_, "--dry-run"}}) {
            const ToolResult refused = runUnchanged(args, run);
            EXPECT_EQ(refused.exitStatus, 2) << describe(args, refused);
            EXPECT_EQ(refused.out, "") << describe(args, refused);
            EXPECT_EQ(refused.err, errorLine(testsupport::confPath() + message) +
                                       errorLine(refusal(forceApplies)))
                << describe(args, refused);
        }
    }

    // Path of the input file written by SetUp, used by the refused and the forced applies alike.
    std::string newList_;
};

TEST_F(ToolStoredFileTest, EveryReaderTellsADamagedFileAndApplyRefusesIt)
{
    // Each row overwrites the file of the row before, and no command in the helper may change it,
    // so the rows do not depend on each other.
    for (const StoredDamage& damage : kDamages) {
        SCOPED_TRACE(damage.title);
        testsupport::writeFile(testsupport::confPath(), damage.content);
        // The colon is joined without a space to give the form file:line:column, as in
        // "<conf>:3:1: the stored list is damaged". The last argument is true because a damaged
        // file can still be read, so the refusal offers --force.
        expectToldByEveryReader(":" + damage.problem, damage.read, true);
    }
    // Checked once after the loop: a run started by any row would still be on record here.
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

// A whole file is read once and parsed once by the command; what stored and
// list print is still what the library reads from it.
TEST_F(ToolStoredFileTest, AWholeFileShowsAsTheLibraryReadsIt)
{
    const std::vector<std::pair<const char*, std::string>> wholeFiles = {
        {"as the library writes it", styled(list({entry("/docs/reports", true, false, false)}))},
        {"a byte order mark", "\xEF\xBB\xBF[{\"path\": \"/docs/reports\", \"photo\": true}]"},
        {"comments", "// by hand\n[ /* one */ {\"path\": \"/docs/reports\"} // end\n]\n"},
        {"a key twice", "[{\"path\": \"/docs\", \"path\": \"/docs/reports\"}]"},
        {"escapes and numbers",
         "[{\"path\": \"/docs/r\\u00e9ports\\u0000x\", \"n\": -9223372036854775808, "
         "\"u\": 18446744073709551615, \"d\": 2.5e-3}]"},
        {"a stored default entry", styled(list({[] {
             Json::Value photo = defaultEntry("photo");
             photo["video"] = true;
             return photo;
         }()}))},
        {"an empty list", "[]"},
    };
    for (const auto& [title, content] : wholeFiles) {
        SCOPED_TRACE(title);
        testsupport::writeFile(testsupport::confPath(), content);
        // list --json prints each stored entry as it is stored, so that an
        // apply takes it back: without the null "default" that the library's
        // read adds to an entry that has none (none of these stores one).
        Json::Value effective = VELKIndexUtils::IndexFolderConfLoad();
        for (Json::Value& element : effective) {
            if (element.isMember("default") && element["default"].isNull()) {
                element.removeMember("default");
            }
        }
        const std::vector<std::pair<Args, Json::Value>> views = {
            {{"stored", "--json"}, VELKIndexUtils::IndexFolderConfOpen()},
            {{"list", "--json"}, effective},
        };
        for (const auto& [args, libraryRead] : views) {
            const ToolResult result = runUnchanged(args);
            EXPECT_EQ(result.exitStatus, 0) << describe(args, result);
            EXPECT_EQ(result.err, "") << describe(args, result);
            EXPECT_EQ(parseJson(result.out), libraryRead) << describe(args, result);
        }
    }
}

TEST_F(ToolStoredFileTest, ForceAppliesOverADamagedFileAndSaysSo)
{
    // The file is written anew for each row because the apply before it has replaced the damaged
    // text with a whole list.
    for (const StoredDamage& damage : kDamages) {
        SCOPED_TRACE(damage.title);
        testsupport::writeFile(testsupport::confPath(), damage.content);
        const Args args = {"apply", newList_, "--force"};
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitStatus, 0) << describe(args, result);
        // rfind from position 0 can match only at the very start, so this asks for a prefix.
        // Further lines may follow, which differ with what the library could read from the damaged
        // text.
        EXPECT_EQ(result.out.rfind("Added (1):\n  /music/live  [music]\n", 0), 0u) << result.out;
        EXPECT_EQ(result.err, warningLine(testsupport::confPath() + ":" + damage.problem +
                                          "; applying over it (--force)"));
        // Exactly the new list: nothing saved from the damaged text, such as /docs/reports, may
        // remain.
        EXPECT_EQ(storedList(), list({entry("/music/live", false, true, false)}));
    }
    // --quiet leaves nothing but errors, and this is a warning.
    testsupport::writeFile(testsupport::confPath(), kDamages.front().content);
    const ToolResult quiet = runTool({"apply", newList_, "--force", "--quiet"});
    EXPECT_EQ(quiet.exitStatus, 0) << describe({"apply", "--force", "--quiet"}, quiet);
    EXPECT_EQ(quiet.out + quiet.err, "");
    // Shows that the silent run did its work and did not merely stop without a word.
    EXPECT_EQ(storedList(), list({entry("/music/live", false, true, false)}));
}

TEST_F(ToolStoredFileTest, AFileThatCannotBeReadIsToldWithTheReason)
{
    // There is no line or column in this message, as no text was read that a place could refer to.
    // For the same reason stored prints an empty list in all four cases, and the refusal must not
    // offer --force.
    const std::string cannot = ": the stored list cannot be read: ";
    // A FIFO would block a reader that opens it plainly.
    ASSERT_EQ(mkfifo(testsupport::confPath().c_str(), 0644), 0);
    expectToldByEveryReader(cannot + "not a regular file", "[]\n", false);
    // Every case puts something else at the same path, so each has to clear away its own obstacle
    // before the next can be set up.
    unlink(testsupport::confPath().c_str());

    testsupport::makeDirs(testsupport::confPath());
    expectToldByEveryReader(cannot + "Is a directory", "[]\n", false);
    rmdir(testsupport::confPath().c_str());

    // The configuration folder is a regular file.
    testsupport::removeTree(testsupport::confDir());
    // With a regular file where the folder should be, opening anything below it fails with "Not a
    // directory".
    testsupport::writeFile(testsupport::confDir(), "not a folder\n");
    expectToldByEveryReader(cannot + "Not a directory", "[]\n", false);
    unlink(testsupport::confDir().c_str());
    testsupport::makeDirs(testsupport::confDir());

    // A file the user may not read.
    storeList(list({entry("/docs/reports", true, false, false)}));
    // Mode 0600 shuts out the other user but leaves the file to its owner. Where no other user can
    // be used, mode 0 takes the permission from the owner too.
    chmod(testsupport::confPath().c_str(), canRunAsOtherUser() ? 0600 : 0);
    ToolRun asOther;
    asOther.asOtherUser = true;
    expectToldByEveryReader(cannot + "Permission denied", "[]\n", false, asOther);
}

TEST_F(ToolStoredFileTest, ForceDoesNotMakeTheLibraryApplyOverAFileItCannotRead)
{
    // What is stored cannot be told, so neither what the apply deletes.
    testsupport::makeDirs(testsupport::confPath());
    const Args args = {"apply", newList_, "--force"};
    // Taken after the folder has been put in the file's place, so that only what the apply itself
    // leaves behind shows up as a difference.
    const SandboxSnapshot before = snapshotSandbox();
    const ToolResult result = runTool(args);
    // Nothing but the lock files that every apply leaves.
    EXPECT_EQ(differences(before, snapshotSandbox()),
              "created /usr/velk/etc/index_folder.conf.apply.lock\n"
              "created /usr/velk/etc/index_folder.conf.lock\n");
    // The status is 1, not the 2 of a refusal: --force gets past the command's own check, and it
    // is the apply that then fails.
    EXPECT_EQ(result.exitStatus, 1) << describe(args, result);
    EXPECT_EQ(result.out, "");
    const std::string file = testsupport::confPath();
    // The library prints its open flags as one decimal number, whose value depends on the
    // platform, so it is built from the constants. O_NONBLOCK among them is what lets the open of
    // a FIFO without a writer return at once.
    const std::string readFlags = std::to_string(O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // The whole text is pinned, order included: the command's warning, two lines from the library,
    // then the command's closing error. The numbers after "indexutils:" are matched as well, so a
    // change in the library that alters them has to be followed here.
    EXPECT_EQ(result.err,
              warningLine(file + ": the stored list cannot be read: Is a directory; applying "
                                 "over it (--force)") +
                  "velk-indexfolder: indexutils:221 open(" + file + ", " + readFlags +
                  ") failed, reason=Is a directory\n"
                  "velk-indexfolder: indexutils:473 IndexFolderActionConfSave failed.\n" +
                  errorLine(file + ": the stored list cannot be read (Is a directory), so what an "
                                   "apply deletes cannot be told; nothing was changed"));
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

}  // namespace
}  // namespace tooltest
