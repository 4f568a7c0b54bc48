// SPDX-License-Identifier: MIT
// Inputs that are no strict JSON, or no array: each is told on one line,
// "velk-indexfolder: error: FILE:LINE:COLUMN: what is wrong", with exit
// status 2, before anything is applied, wherever the input stands.
#include <gtest/gtest.h>

#include "tool_device.h"

namespace tooltest {
namespace {

// The position at the head of the problem counts lines and columns from 1; the test puts the path
// and a colon before it. The title is also compared in the first test, so it is more than a label.
struct BadInput {
    const char* title;
    std::string content;
    std::string problem;  // the message after "FILE:"
};

// Where in the command line the bad input stands.
struct Placement {
    const char* title;
    // A plain function pointer, which lambdas that capture nothing convert to. Both paths are
    // passed to each, but only the CHANGED placement uses the good one.
    Args (*arguments)(const std::string& bad, const std::string& good);
};

const std::vector<Placement> kPlacements = {
    {"apply NEW",
     [](const std::string& bad, const std::string&) {
         return Args{"apply", bad};
     }},
    {"apply NEW --dry-run",
     [](const std::string& bad, const std::string&) {
         return Args{"apply", bad, "--dry-run"};
     }},
    // A good NEW before a bad CHANGED: the NEW list must not be applied.
    {"apply good CHANGED",
     [](const std::string& bad, const std::string& good) {
         return Args{"apply", good, bad};
     }},
    {"find --list",
     [](const std::string& bad, const std::string&) {
         return Args{"find", "/docs", "--list", bad};
     }},
};

// 65 brackets are one level more than the 64 allowed, so the last one, in column 65, is the first
// refused. 1001 brackets are refused at the same column: the place told is where the limit is
// passed, not the deepest point. Both strings stand before kBadInputs because objects at namespace
// scope are initialised in the order of their definition, and the table copies them.
const std::string kDeep(65, '[');
const std::string kDeepest(1001, '[');

// Columns can be checked by counting: in the first trailing comma case two spaces and an entry of
// 25 characters put the comma in column 28. A raw control character is told at its own place (1:20
// for the tab), but invalid UTF-8 and a bad escape at the opening quote of their string (1:11). Of
// two faults in one text the earlier is told, as the last two cases show.
const std::vector<BadInput> kBadInputs = {
    {"empty", "", "1:1: no JSON value (the text is empty)"},
    {"blank", " \n\n", "3:1: no JSON value (the text is empty)"},
    // The JSON reader takes a NUL byte for the end of the text.
    {"NUL", std::string("[]\0 junk {{{", 12),
     "1:3: a NUL byte (JSON text has none outside strings)"},
    {"BOM", "\xEF\xBB\xBF[]", "1:1: a byte order mark starts the text (JSON text has none)"},
    {"trailing comma in the array", "[\n  {\"path\": \"/docs/reports\"},\n]\n",
     "2:28: a trailing comma"},
    {"trailing comma in an entry", "[{\"path\": \"/docs/reports\",}]", "1:26: a trailing comma"},
    {"line comment", "[] // the list\n", "1:4: a comment (JSON has none)"},
    {"block comment", "/* the list */ []", "1:1: a comment (JSON has none)"},
    {"tab in a string", "[{\"path\": \"/docs/re\tports\"}]",
     "1:20: a raw control character (U+0009) in a string; write it as an escape"},
    {"newline in a string", "[{\"name\": \"two\nlines\", \"path\": \"/docs\"}]",
     "1:15: a raw control character (U+000A) in a string; write it as an escape"},
    {"unit separator in a string", "[{\"path\": \"/docs\x1f\"}]",
     "1:17: a raw control character (U+001F) in a string; write it as an escape"},
    {"plus sign", "[{\"path\": \"/docs\", \"tag\": +1}]", "1:27: '+1' is not a JSON number"},
    {"leading zero", "[{\"path\": \"/docs\", \"tag\": -01}]", "1:27: '-01' is not a JSON number"},
    {"zero then digit", "[{\"path\": \"/docs\", \"tag\": 01}]", "1:27: '01' is not a JSON number"},
    {"point without digits", "[{\"path\": \"/docs\", \"tag\": 2.}]",
     "1:27: '2.' is not a JSON number"},
    {"point before the exponent", "[{\"path\": \"/docs\", \"tag\": 0.e1}]",
     "1:27: '0.e1' is not a JSON number"},
    {"leading point", "[{\"path\": \"/docs\", \"tag\": .5}]", "1:27: '.5' is not a JSON number"},
    {"exponent without digits", "[{\"path\": \"/docs\", \"tag\": 1e}]",
     "1:27: '1e' is not a JSON number"},
    // Columns count characters: the two-byte letter counts once.
    {"after a letter of two bytes", "[{\"name\": \"\xC3\x9c\", \"tag\": +1}]",
     "1:23: '+1' is not a JSON number"},
    {"duplicate key", "[{\"path\": \"/docs/reports\",\n  \"path\": \"/docs\"}]",
     "2:3: duplicate key: 'path'"},
    {"not UTF-8", "[{\"path\": \"/docs/\xff\"}]", "1:11: a string that is not valid UTF-8"},
    {"nested 65 deep", kDeep + std::string(65, ']'), "1:65: nested deeper than 64 levels"},
    {"nested 1001 deep", kDeepest + std::string(1001, ']'), "1:65: nested deeper than 64 levels"},
    {"syntax error", "[\n  {\"path\": }\n]\n",
     "2:12: syntax error: value, object or array expected"},
    {"missing comma", "[{\"a\":1} {\"b\":2}]", "1:10: missing ',' or ']' in array declaration"},
    {"second value", "[] []\n", "1:4: extra non-whitespace after JSON value"},
    {"single quotes", "[{'path': '/docs'}]",
     "1:3: a string in single quotes (JSON strings take \")"},
    {"NaN", "[{\"path\": \"/docs\", \"tag\": NaN}]",
     "1:27: syntax error: value, object or array expected"},
    {"bad escape", "[{\"path\": \"/do\\x\"}]", "1:11: bad escape sequence in string"},
    {"an object", "{\"path\": \"/docs/reports\"}\n",
     "1:1: expected an array of index folder entries, found an object"},
    {"a string", "\n  \"/docs/reports\"\n",
     "2:3: expected an array of index folder entries, found a string"},
    {"null", "null", "1:1: expected an array of index folder entries, found null"},
    // A message quotes at most 40 bytes of the input, with a note of the cut.
    {"a 200,000-digit number", "[{\"path\": \"/docs\", \"tag\": " + std::string(200000, '7') + "}]",
     "1:27: '" + std::string(40, '7') + "' is not a number (first 40 of 200000 bytes)"},
    {"a long number that is no JSON number",
     "[{\"path\": \"/docs\", \"tag\": 0" + std::string(5000, '1') + "}]",
     "1:27: '0" + std::string(39, '1') + "' (first 40 of 5001 bytes) is not a JSON number"},
    {"a long key twice",
     "[{\"path\": \"/docs\",\n  \"" + std::string(100000, 'k') + "\": 1, \"" +
         std::string(100000, 'k') + "\": 2}]",
     "2:100010: duplicate key: '" + std::string(40, 'k') + "' (first 40 of 100000 bytes)"},
    {"a key twice before a syntax error", "[{\"path\": \"/docs\", \"path\": \"/x\"} {}]",
     "1:20: duplicate key: 'path'"},
    {"a syntax error before a key twice", "[{\"path\": \"/docs\" \"tag\": 1, \"path\": \"/x\"}]",
     "1:19: missing ',' or '}' in object declaration"},
};

// The stored list and good.json name different folders, so if good.json were applied the stored
// list would change, and expectRefused() would see it as a difference in the sandbox.
class ToolInputErrorsTest : public ToolDeviceTest {
protected:
    void SetUp() override
    {
        // Comes first, as it empties the input folder that good.json is then written to.
        ToolDeviceTest::SetUp();
        storeList(list({entry("/docs/reports", true, false, false)}));
        good_ = inputFile("good.json", styled(list({entry("/music/live", false, true, false)})));
    }

    // The one line, the status and a device left exactly as it was.
    void expectRefused(const Args& args, const std::string& expectedError,
                       const std::string& input = "")
    {
        // The input is what the tool reads where the command line has "-"; the other command lines
        // name files.
        const ToolResult result = runUnchanged(args, ToolRun{input});
        EXPECT_EQ(result.exitStatus, 2) << describe(args, result);
        EXPECT_EQ(result.out, "") << describe(args, result);
        EXPECT_EQ(result.err, errorLine(expectedError)) << describe(args, result);
    }

    std::string good_;
};

TEST_F(ToolInputErrorsTest, EveryInputThatIsNoStrictJsonArrayIsRefusedWithItsPlace)
{
    for (const BadInput& bad : kBadInputs) {
        const std::string path = inputFile("bad.json", bad.content);
        for (const Placement& placement : kPlacements) {
            SCOPED_TRACE(std::string(placement.title) + " with " + bad.title);
            // CHANGED may be one entry, as find --json prints it: it is then
            // held to the rules of a changed entry.
            const bool oneChangedEntry = std::string(bad.title) == "an object" &&
                                         std::string(placement.title) == "apply good CHANGED";
            // The object's path "/docs/reports" is not in good.json, which holds only /music/live,
            // so as CHANGED it is refused as element 0 and not for being no array. The exception
            // is found by comparing both titles as text, so renaming either one in its table means
            // renaming it here.
            expectRefused(placement.arguments(path, good_),
                          path + ":" +
                              (oneChangedEntry ? "1:1: element 0: no entry of " + good_ +
                                                     " has the \"path\" \"/docs/reports\""
                                               : bad.problem));
        }
    }
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

// These messages have no line and column, as no text was read. The first path is never created;
// the second is the input folder itself, which surely exists because inputFolder() makes it.
TEST_F(ToolInputErrorsTest, AnInputThatCannotBeReadIsNamedWithTheReason)
{
    const std::string missing = inputFolder() + "/missing.json";
    const std::vector<std::pair<std::string, std::string>> unreadable = {
        {missing, missing + ": cannot read: No such file or directory"},
        {inputFolder(), inputFolder() + ": cannot read: Is a directory"},
    };
    for (const auto& [path, message] : unreadable) {
        for (const Placement& placement : kPlacements) {
            SCOPED_TRACE(std::string(placement.title) + " with " + path);
            expectRefused(placement.arguments(path, good_), message);
        }
    }
}

// A stream is refused as soon as the limit is passed; a regular file by its
// size, before it is read.
TEST_F(ToolInputErrorsTest, AnInputLargerThanTheLimitIsRefusedBeforeItIsAllRead)
{
    const std::string limit =
        "larger than 16 MiB, the most an input may hold (about 100,000 entries as the library "
        "writes them); --max-input-bytes=BYTES allows more";
    expectRefused({"apply", "-", "--dry-run"}, "standard input:1:16777217: " + limit,
                  std::string(16 * 1024 * 1024 + 100, ' '));
    // Two brackets round 16 MiB of spaces make 16777218 bytes. The message gives this size instead
    // of a line and column, as the file is refused unread.
    const std::string large =
        inputFile("large.json", "[" + std::string(16 * 1024 * 1024, ' ') + "]");
    expectRefused({"apply", large}, large + ": a file of 16777218 bytes, " + limit);
    // One byte less is not refused for its size.
    const std::string fits =
        inputFile("fits.json", "[" + std::string(16 * 1024 * 1024 - 2, ' ') + "]");
    // The two brackets and the spaces are exactly 16777216 bytes here, so the limit itself is
    // still allowed. Status 1 and not 2 shows that the list was read and, being empty, covers
    // nothing. The stored list does have an entry for /docs/reports, so the answer comes from
    // --list.
    const ToolResult result = runUnchanged({"find", "/docs/reports", "--list", fits});
    EXPECT_EQ(result.exitStatus, 1) << describe({"find", "--list", fits}, result);
    EXPECT_EQ(result.err, answerLine("no entry covers /docs/reports"));
}

// A first byte after whitespace that cannot begin JSON ends the reading
// there, whatever the limit: /dev/zero never ends, and is refused at once.
TEST_F(ToolInputErrorsTest, AnInputThatCannotBeginAsJsonIsRefusedAtItsFirstByte)
{
    // Far above the default, so that a refusal cannot come from the limit: /dev/zero would have to
    // give 500,000,000 bytes to reach it.
    const std::string large = "--max-input-bytes=500000000";
    expectRefused({"apply", "/dev/zero", large},
                  "/dev/zero:1:1: a NUL byte (JSON text has none outside strings)");
    expectRefused({"find", "/docs", "--list", "/dev/zero", large},
                  "/dev/zero:1:1: a NUL byte (JSON text has none outside strings)");
    const std::vector<std::pair<std::string, std::string>> starts = {
        {"\n  }", "2:3: '}' cannot begin a JSON value"},
        {"\x01[]", "1:1: the byte 0x01 cannot begin a JSON value"},
        {"\x1b[31m[]", "1:1: the byte 0x1B cannot begin a JSON value"},
        {"\xFF", "1:1: the byte 0xFF cannot begin a JSON value"},
        {"\xEF\xBB\xBF[]", "1:1: a byte order mark starts the text (JSON text has none)"},
        {"\xEF\xBB", "1:1: the byte 0xEF cannot begin a JSON value"},
        {" x", "1:2: 'x' cannot begin a JSON value"},
        {"// a list\n[]", "1:1: a comment (JSON has none)"},
    };
    for (const auto& [text, problem] : starts) {
        SCOPED_TRACE(text);
        expectRefused({"apply", "-", large}, "standard input:" + problem, text);
        const std::string file = inputFile("start.json", text);
        expectRefused({"apply", file}, file + ":" + problem);
    }
}

// The limit is the option's: the message says what it allows and how to
// raise it, and a larger limit takes what the default refuses.
TEST_F(ToolInputErrorsTest, TheInputLimitIsTheOptionsAndItsMessageSaysWhatItAllows)
{
    const std::string small = inputFile("small.json", "[" + std::string(40, ' ') + "]");
    const std::string large =
        inputFile("large.json", "[" + std::string(16 * 1024 * 1024, ' ') + "]");
    const std::string raise = " as the library writes them); --max-input-bytes=BYTES allows more";
    // The message follows the limit: 10485760 is written as 10 MiB but 20 in bytes, and the
    // estimate goes from 100,000 entries at 16 MiB to 62,000 at 10 MiB and not one at 20 bytes.
    // The option is given both joined by "=" and as two words. A file is refused by its size of 42
    // bytes, the same text as a stream at the first byte past the limit, 1:21.
    const std::vector<std::pair<Args, std::string>> refused = {
        {{"apply", small, "--max-input-bytes=20"},
         small +
             ": a file of 42 bytes, larger than 20 bytes, the most an input may hold (not one "
             "entry" +
             raise},
        {{"apply", large, "--max-input-bytes=10485760", "--dry-run"},
         large +
             ": a file of 16777218 bytes, larger than 10 MiB, the most an input may hold (about "
             "62,000 entries" +
             raise},
        {{"find", "/docs/reports", "--list", large, "--max-input-bytes", "16777216"},
         large +
             ": a file of 16777218 bytes, larger than 16 MiB, the most an input may hold (about "
             "100,000 entries" +
             raise},
        {{"apply", "-", "--max-input-bytes=20"},
         "standard input:1:21: larger than 20 bytes, the most an input may hold (not one entry" +
             raise},
    };
    for (const auto& [args, message] : refused) {
        expectRefused(args, message, "[" + std::string(40, ' ') + "]");
    }
    // The first limit equals the size of the file, which is enough; status 1 is the answer from an
    // empty list, not a refusal.
    for (const char* limit : {"--max-input-bytes=16777218", "--max-input-bytes=1073741824"}) {
        const ToolResult result = runUnchanged({"find", "/docs/reports", "--list", large, limit});
        EXPECT_EQ(result.exitStatus, 1) << describe({"find", "--list", large, limit}, result);
        EXPECT_EQ(result.err, answerLine("no entry covers /docs/reports"));
    }
}

TEST_F(ToolInputErrorsTest, StandardInputIsNamedAsSuch)
{
    // The place is that of the second object, where a comma was expected: the first object ends in
    // column 8, and a space follows.
    expectRefused({"apply", "-"}, "standard input:1:10: missing ',' or ']' in array declaration",
                  "[{\"a\":1} {\"b\":2}]");
    expectRefused({"apply", good_, "-"},
                  "standard input:1:1: expected an array of index folder entries, found null",
                  "null");
    // This is valid JSON and an array, so the fault lies in the element: elements count from 0,
    // and the place is the element's first character, column 2 after the bracket.
    expectRefused({"find", "/docs", "--list", "-"},
                  "standard input:1:2: element 0 is a boolean, not an index folder entry (an "
                  "object)",
                  "[true]");
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

}  // namespace
}  // namespace tooltest
