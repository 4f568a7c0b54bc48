// The commands that only look: list, stored, default and find. They print
// JSON on standard output and change nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tool_device.h"

namespace tooltest {
namespace {

using Args = std::vector<std::string>;
using testsupport::rooted;

class ToolQueryTest : public ToolDeviceTest {
protected:
    // Runs a command that must not change the device.
    ToolResult look(const Args& args, const std::string& input = "")
    {
        const SandboxSnapshot before = snapshotSandbox();
        const ToolResult result = runTool(args, input);
        EXPECT_EQ(differences(before, snapshotSandbox()), "") << describe(args, result);
        return result;
    }
};

TEST_F(ToolQueryTest, ListGivesTheDefaultEntriesWithStoredFlagsThenTheStoredEntries)
{
    Json::Value storedMusic = defaultEntry("music");
    storedMusic["video"] = true;  // the user also indexes videos in the music share
    const Json::Value reports = entry("/docs/reports", true, false, true);
    storeList(list({reports, storedMusic}));

    const ToolResult result = look({"list"});

    ASSERT_EQ(result.exitStatus, 0) << describe({"list"}, result);
    EXPECT_EQ(result.err, "");
    Json::Value expectedMusic = defaultEntry("music");
    expectedMusic["video"] = true;
    EXPECT_EQ(parseJson(result.out),
              list({defaultEntry("photo"), expectedMusic, defaultEntry("video"), reports}));
    expectNoSignals();
}

TEST_F(ToolQueryTest, ListLeavesOutMediaSharesWhoseServiceLinkIsGone)
{
    unlink(rooted("/var/services/music").c_str());
    const ToolResult result = look({"list"});
    ASSERT_EQ(result.exitStatus, 0) << describe({"list"}, result);
    EXPECT_EQ(parseJson(result.out), list({defaultEntry("photo"), defaultEntry("video")}));
}

TEST_F(ToolQueryTest, StoredPrintsTheFileAsItIsWithoutDefaults)
{
    const Json::Value stored = list(
        {entry("/docs/reports", true, false, false), entry("/docs/reports", false, false, true)});
    storeList(stored);
    const ToolResult result = look({"stored"});
    ASSERT_EQ(result.exitStatus, 0) << describe({"stored"}, result);
    EXPECT_EQ(result.out, styled(stored));

    unlink(rooted("/usr/velk/etc/index_folder.conf").c_str());
    const ToolResult missing = look({"stored"});
    EXPECT_EQ(missing.exitStatus, 0) << describe({"stored"}, missing);
    EXPECT_EQ(parseJson(missing.out), Json::Value(Json::arrayValue));
}

TEST_F(ToolQueryTest, DefaultPrintsTheEntryOfAMediaShare)
{
    for (const char* share : {"photo", "music", "video"}) {
        const ToolResult result = look({"default", share});
        ASSERT_EQ(result.exitStatus, 0) << describe({"default", share}, result);
        EXPECT_EQ(parseJson(result.out), defaultEntry(share));
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(ToolQueryTest, DefaultWithoutAnEntryExitsWithOneAndSaysWhy)
{
    unlink(rooted("/var/services/video").c_str());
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
        const ToolResult result = look(noEntry.args);
        EXPECT_EQ(result.exitStatus, 1) << describe(noEntry.args, result);
        EXPECT_EQ(result.out, "") << describe(noEntry.args, result);
        EXPECT_EQ(result.err, "velk-indexfolder: " + noEntry.message + "\n");
    }

    const ToolResult fallback = look({"default", "Video", "--fallback"});
    ASSERT_EQ(fallback.exitStatus, 0) << describe({"default", "Video", "--fallback"}, fallback);
    // The caller's spelling is kept in the fallback path.
    EXPECT_EQ(parseJson(fallback.out), entry("/Video", false, false, true, true));
}

struct FindCase {
    std::string sharePath;
    int exitStatus;
    std::string output;  // the covering entry's path (status 0) or the message
};

TEST_F(ToolQueryTest, FindAnswersWithTheDeepestCoveringEntryOrSaysWhyNot)
{
    storeList(list({entry("/docs", true, false, false), entry("/docs/reports", false, false, true),
                    entry("/docs/reports/2024/q1/", true, true, true)}));
    const std::vector<FindCase> cases = {
        {"/docs/reports/2024/q1", 0, "/docs/reports"},
        {"/docs/reports", 0, "/docs/reports"},
        {"/docs", 0, "/docs"},
        {"/music/live", 0, "/music"},  // through the symbolic link
        {"/photo/2024/trip", 0, "/photo"},
        {"/homes/anna", 1, "no entry covers /homes/anna"},
        {"/nosuch/folder", 2, "no share named 'nosuch'"},
        {"/docs/missing", 2,
         "no folder /docs/missing (" + diskPath("/docs/missing") + " is not a directory)"},
        {"/docs/readme.txt", 2,
         "no folder /docs/readme.txt (" + diskPath("/docs/readme.txt") + " is not a directory)"},
        {"/docs/../photo", 2,
         "path '/docs/../photo' is refused: a '.' or '..' component is not allowed"},
        {"/docs/./reports", 2,
         "path '/docs/./reports' is refused: a '.' or '..' component is not allowed"},
        {"docs/reports", 2, "SHARE_PATH must begin with '/', as in /photo/2010"},
        {"", 2, "SHARE_PATH must begin with '/', as in /photo/2010"},
    };
    const Json::Value effective = parseJson(look({"list"}).out);
    for (const FindCase& find : cases) {
        const Args args = {"find", find.sharePath};
        const ToolResult result = look(args);
        EXPECT_EQ(result.exitStatus, find.exitStatus) << describe(args, result);
        if (find.exitStatus == 0) {
            const Json::Value found = parseJson(result.out);
            EXPECT_EQ(found["path"].asString(), find.output) << describe(args, result);
            bool isEntryOfList = false;
            for (const Json::Value& element : effective) {
                isEntryOfList = isEntryOfList || element == found;
            }
            EXPECT_TRUE(isEntryOfList) << describe(args, result);
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.out, "") << describe(args, result);
            EXPECT_EQ(result.err, "velk-indexfolder: " + find.output + "\n")
                << describe(args, result);
        }
    }
    expectNoSignals();
}

TEST_F(ToolQueryTest, FindWithAListSearchesThatListOnly)
{
    storeList(list({entry("/docs", true, false, false)}));
    const Json::Value quarter = entry("/docs/reports/2024", false, true, false);
    const std::string file = inputFile("list.json", styled(list({quarter})));

    const ToolResult fromFile = look({"find", "/docs/reports/2024/q1", "--list", file});
    ASSERT_EQ(fromFile.exitStatus, 0) << describe({"find", "--list", file}, fromFile);
    EXPECT_EQ(parseJson(fromFile.out), quarter);

    // The effective list would cover /photo; the given one does not.
    const ToolResult uncovered = look({"find", "/photo/2024/trip", "--list", file});
    EXPECT_EQ(uncovered.exitStatus, 1) << describe({"find", "--list", file}, uncovered);
    EXPECT_EQ(uncovered.err, "velk-indexfolder: no entry covers /photo/2024/trip\n");

    const ToolResult fromInput =
        look({"find", "/docs/reports/2024", "-l", "-"}, styled(list({quarter})));
    ASSERT_EQ(fromInput.exitStatus, 0) << describe({"find", "-l", "-"}, fromInput);
    EXPECT_EQ(parseJson(fromInput.out), quarter);
}

}  // namespace
}  // namespace tooltest
