// SPDX-License-Identifier: MIT
// Lists that are strict JSON arrays but no list of index folder entries that
// can work: every problem is one line with its place, the element's index
// and the rule it breaks; exit status 2, and nothing is applied.
#include <gtest/gtest.h>

#include "tool_device.h"

namespace tooltest {
namespace {

// Runs the tool on lists that parse as JSON but break a rule for index folder entries, and
// compares its whole error output with the expected text. A table pairs each bad list with the
// problem lines it must produce, and one test feeds every row to several command lines. A second
// test covers a rule between two files: an entry in the list of changes must also be in the new
// list. Both tests go through one helper that checks the status and both output streams, and end
// by requiring that the indexer never ran.
struct RuleCase {
    const char* title;
    std::string content;
    // The order counts, because the lines are joined and compared as one text.
    std::vector<std::string> problems;  // each after "FILE:"
};

// Elements are joined by a bare comma with no space, so each one after the first starts a fixed
// distance further on; the column arithmetic of the 10,000-entry case depends on that. A count of
// 2 gives "[x,x]" and a count of 0 gives "[]".
std::string repeated(const std::string& element, int count)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ",") + element;
    }
    return text + "]";
}

const std::vector<RuleCase> kRuleCases = {
    {"a number", "[7]", {"1:2: element 0 is a number, not an index folder entry (an object)"}},
    {"an array",
     "[[{\"path\": \"/docs\"}]]",
     {"1:2: element 0 is an array, not an index folder entry (an object)"}},
    {"no path", "[{\"name\": \"x\"}]", {"1:2: element 0 has no \"path\""}},
    {"a number path", "[{\"path\": 5}]", {"1:11: element 0: \"path\" is a number, not a string"}},
    {"a null path", "[{\"path\": null}]", {"1:11: element 0: \"path\" is null, not a string"}},
    {"an empty path", "[{\"path\": \"\"}]", {"1:11: element 0: \"path\" \"\" is empty"}},
    {"no leading slash",
     "[{\"path\": \"docs/a\"}]",
     {"1:11: element 0: \"path\" \"docs/a\" does not begin with '/'"}},
    {"the root", "[{\"path\": \"/\"}]", {"1:11: element 0: \"path\" \"/\" names no share"}},
    {"no share name",
     "[{\"path\": \"//docs\"}]",
     {"1:11: element 0: \"path\" \"//docs\" names no share"}},
    {"an empty component",
     "[{\"path\": \"/docs//a\"}]",
     {"1:11: element 0: \"path\" \"/docs//a\" has an empty component ('//')"}},
    // Stored and indexed, but never found: the lookup compares paths as
    // they are written.
    {"a trailing slash",
     "[{\"path\": \"/docs/reports/\"}]",
     {"1:11: element 0: \"path\" \"/docs/reports/\" ends in '/'"}},
    {"a dot",
     "[{\"path\": \"/docs/./reports\"}]",
     {"1:11: element 0: \"path\" \"/docs/./reports\" has a '.' component"}},
    {"a dot dot",
     "[{\"path\": \"/docs/../photo\"}]",
     {"1:11: element 0: \"path\" \"/docs/../photo\" has a '..' component"}},
    {"a NUL byte",
     "[{\"path\": \"/docs/a\\u0000b\"}]",
     {"1:11: element 0: \"path\" \"/docs/a\\u0000b\" holds a NUL byte"}},
    // A lone surrogate escape decodes to no character: refused as invalid
    // UTF-8 would be, wherever it stands, at the escape.
    {"a lone low surrogate in the path",
     "[{\"path\": \"/docs/\\udc00\"}]",
     {"1:18: element 0: \"path\" holds a lone surrogate escape (\\udc00), which is not valid "
      "UTF-8"}},
    {"a lone low surrogate in the name",
     "[{\"path\": \"/docs\"},\n {\"path\": \"/music\", \"name\": \"live \\uDFAA\"}]",
     {"2:35: element 1: \"name\" holds a lone surrogate escape (\\uDFAA), which is not valid "
      "UTF-8"}},
    {"a high surrogate before a letter",
     "[{\"path\": \"/docs\", \"name\": \"\\ud800\\u0041\"}]",
     {"1:29: element 0: \"name\" holds a lone surrogate escape (\\ud800), which is not valid "
      "UTF-8"}},
    {"a high surrogate at the end of the string",
     "[{\"path\": \"/docs\", \"name\": \"x\\uD83D\"}]",
     {"1:30: element 0: \"name\" holds a lone surrogate escape (\\uD83D), which is not valid "
      "UTF-8"}},
    {"two high surrogates",
     "[{\"path\": \"/docs\", \"name\": \"\\ud83d\\ud83d\"}]",
     {"1:29: element 0: \"name\" holds a lone surrogate escape (\\ud83d), which is not valid "
      "UTF-8"}},
    {"a lone surrogate in a member carried along",
     "[{\"path\": \"/docs\", \"tags\": [\"ok\", \"\\udc01\"]}]",
     {"1:36: element 0: \"tags\" holds a lone surrogate escape (\\udc01), which is not valid "
      "UTF-8"}},
    {"a lone surrogate in a member name",
     "[{\"path\": \"/docs\", \"n\\udc02\": true}]",
     {"1:22: element 0: a member name holds a lone surrogate escape (\\udc02), which is not "
      "valid UTF-8"}},
    // The quote of a long path is cut to its first 40 bytes, never inside a
    // character: the 40th byte here is the first of a three-byte one.
    {"a long path",
     "[{\"path\": \"/" + std::string(38, 'a') + "\u65e5" + std::string(300, 'b') + "/\"}]",
     {"1:11: element 0: \"path\" \"/" + std::string(38, 'a') +
      "\" (first 39 of 343 bytes) ends in '/'"}},
    {"a long path twice",
     "[{\"path\": \"/docs/" + std::string(100, 'x') + "\"}, {\"path\": \"/docs/" +
         std::string(100, 'x') + "\"}]",
     {"1:131: element 1: \"path\" \"/docs/" + std::string(34, 'x') +
      "\" (first 40 of 106 bytes) is also the \"path\" of element 0"}},
    {"a number name",
     "[{\"path\": \"/docs\", \"name\": 3}]",
     {"1:28: element 0: \"name\" is a number, not a string or null"}},
    {"a string flag",
     "[{\"path\": \"/docs\", \"photo\": \"yes\"}]",
     {"1:29: element 0: \"photo\" is a string, not true, false or null"}},
    {"a number flag",
     "[{\"path\": \"/docs\", \"video\": 1}]",
     {"1:29: element 0: \"video\" is a number, not true, false or null"}},
    // A null member is taken (it is how a missing one reads and prints), and
    // so is one "/" after the path of a default entry, which the library
    // takes for that default entry; a default entry is held to the rest.
    {"a trailing slash on an entry that is no default entry",
     "[{\"path\": \"/photo/\", \"default\": null}, {\"path\": \"/music/\", \"default\": false}]",
     {"1:11: element 0: \"path\" \"/photo/\" ends in '/'",
      "1:49: element 1: \"path\" \"/music/\" ends in '/'"}},
    {"two slashes after a default entry's path",
     "[{\"path\": \"/photo//\", \"default\": true}, {\"path\": \"/music/./\", \"default\": true}]",
     {"1:11: element 0: \"path\" \"/photo//\" ends in '/'",
      "1:50: element 1: \"path\" \"/music/./\" ends in '/'"}},
    {"a path twice",
     "[{\"path\": \"/docs\"},\n {\"path\": \"/docs/reports\"},\n {\"path\": \"/docs\"}]",
     {"3:11: element 2: \"path\" \"/docs\" is also the \"path\" of element 0"}},
    {"several problems, in order",
     "[7,\n {\"path\": \"/docs/\"},\n {\"path\": \"/docs\", \"music\": 1, \"name\": false}]",
     {"1:2: element 0 is a number, not an index folder entry (an object)",
      "2:11: element 1: \"path\" \"/docs/\" ends in '/'",
      "3:40: element 2: \"name\" is a boolean, not a string or null",
      "3:29: element 2: \"music\" is a number, not true, false or null"}},
    // 10,000 copies of one entry would be 20,000 runs of the indexer.
    {"one entry 10,000 times", repeated("{\"path\": \"/docs\"}", 10000),
     [] {
         std::vector<std::string> problems;
         for (int element = 1; element <= 20; ++element) {
             const std::string column = std::to_string(2 + element * 18 + 9);
             problems.push_back("1:" + column + ": element " + std::to_string(element) +
                                ": \"path\" \"/docs\" is also the \"path\" of element 0");
         }
         // The count of the problems left out names the file without a place.
         problems.push_back(" 9979 more problems not shown");
         return problems;
     }()},
};

class ToolListRulesTest : public ToolDeviceTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before a list is stored on its device.
        ToolDeviceTest::SetUp();
        storeList(list({entry("/docs/reports", true, false, false)}));
    }

    // Expects exit status 2, nothing on standard output and exactly these lines, in this order, on
    // standard error. The checks are EXPECTs, so one mismatch does not hide the others or stop the
    // remaining cases.
    void expectRefused(const Args& args, const std::vector<std::string>& lines)
    {
        const ToolResult result = runUnchanged(args);
        EXPECT_EQ(result.exitStatus, 2) << describe(args, result);
        EXPECT_EQ(result.out, "") << describe(args, result);
        std::string expected;
        for (const std::string& line : lines) {
            expected += errorLine(line);
        }
        // Comparing the whole text makes an extra, missing or reordered line fail, which a search
        // for each line would let through.
        EXPECT_EQ(result.err, expected) << describe(args, result);
    }
};

TEST_F(ToolListRulesTest, EveryRuleThatAListBreaksIsToldWithTheElement)
{
    // A list with nothing to report, used as the first file of the two-file apply, so that every
    // expected line there must name the second file.
    const std::string good =
        inputFile("good.json", styled(list({entry("/music/live", false, true, false)})));
    for (const RuleCase& rule : kRuleCases) {
        const std::string path = inputFile("bad.json", rule.content);
        std::vector<std::string> lines;
        for (const std::string& problem : rule.problems) {
            lines.push_back(path + ":" + problem);
        }
        // The same lines are expected whether the bad list is the one to apply, the one of a dry
        // run, the second file of an apply or the list that find searches. Each element is spelled
        // Args{...} because the loop cannot deduce a type from nested bare braces.
        for (const Args& args :
             {Args{"apply", path}, Args{"apply", path, "--dry-run"}, Args{"apply", good, path},
              Args{"find", "/docs", "--list", path}}) {
            // Failures are reported from inside expectRefused, so without the title they would not
            // tell which row of the table was running.
            SCOPED_TRACE(rule.title);
            expectRefused(args, lines);
        }
    }
    // Checked once after the loop, so it covers all rows and command lines together.
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

TEST_F(ToolListRulesTest, EveryChangedEntryMustBeInTheNewList)
{
    const std::string newList =
        inputFile("new.json", styled(list({entry("/docs/reports", true, false, false),
                                           entry("/music/live", false, true, false)})));
    // Not in the new list: it would be reindexed, but never stored.
    const std::string changed = inputFile(
        "changed.json", "[{\"path\": \"/music/live\"},\n {\"path\": \"/photo/2024/trip\"}]");
    expectRefused({"apply", newList, changed},
                  {changed + ":2:2: element 1: no entry of " + newList +
                   " has the \"path\" \"/photo/2024/trip\""});
    // A dry run has to refuse the pair with the same line and status as the real apply.
    expectRefused({"apply", newList, changed, "--dry-run"},
                  {changed + ":2:2: element 1: no entry of " + newList +
                   " has the \"path\" \"/photo/2024/trip\""});
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

}  // namespace
}  // namespace tooltest
