// SPDX-License-Identifier: MIT
// The command line: --version, the help of the command and of each
// subcommand, the spellings of options, and every usage error, which names
// the problem and leaves the device exactly as it was.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "support/host_device.h"
#include "tool_device.h"
#include "velk_build_config.h"

namespace tooltest {
namespace {

// Runs the command-line tool with whole argument lists and compares its exit status, standard
// output and standard error with expected texts. The help tests loop over the table below, so a
// new command gets their checks only once it is added here. Runs that should succeed go through
// runUnchanged, while the usage errors go through runTool between two snapshots of the sandbox.
// Those errors are rows of arguments, message and help hint, and jsonAmongOptions decides for each
// row whether a JSON document is expected as well.
const char* const kCommands[] = {"list",  "stored",  "default", "find", "apply",
                                 "check", "recover", "status",  "help"};

class ToolUsageTest : public ToolDeviceTest {};

TEST_F(ToolUsageTest, VersionIsTheProjectVersion)
{
    const ToolResult result = runUnchanged({"--version"});
    EXPECT_EQ(result.exitStatus, 0) << describe({"--version"}, result);
    // The whole output is compared, so one extra line or a missing final newline fails.
    // VELK_VERSION comes from the build configuration, which keeps the test right when the version
    // moves on.
    EXPECT_EQ(result.out, std::string("velk-indexfolder ") + VELK_VERSION + "\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(ToolUsageTest, HelpNamesEveryCommandAndEveryExitStatus)
{
    for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"help"}}) {
        const ToolResult result = runUnchanged(args);
        EXPECT_EQ(result.exitStatus, 0) << describe(args, result);
        EXPECT_EQ(result.err, "") << describe(args, result);
        // rfind with position 0 can match only at index 0, so this means "starts with" and does
        // not search the rest of the text.
        EXPECT_EQ(result.out.rfind("Usage: velk-indexfolder COMMAND", 0), 0u)
            << describe(args, result);
        for (const char* command : kCommands) {
            // The newline, the two blanks before and the blank after tie the name to the start of
            // an indented line. Without them "list" would also be found inside "--list" or in a
            // sentence.
            EXPECT_NE(result.out.find(std::string("\n  ") + command + " "), std::string::npos)
                << command << "\n"
                << result.out;
        }
        for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "}) {
            EXPECT_NE(result.out.find(status), std::string::npos) << status << "\n" << result.out;
        }
    }
}

TEST_F(ToolUsageTest, EachCommandHasItsOwnHelpWithASynopsisAndAnExample)
{
    for (const char* command : kCommands) {
        // The table holds "help" too, so this also asks for "help help", which needs a synopsis
        // and an example like the others. The text got here is the reference for the other
        // spellings below, hence the ASSERT on its exit status.
        const ToolResult asked = runUnchanged({"help", command});
        ASSERT_EQ(asked.exitStatus, 0) << describe({"help", command}, asked);
        EXPECT_EQ(asked.err, "");
        EXPECT_EQ(asked.out.rfind(std::string("Usage: velk-indexfolder ") + command, 0), 0u)
            << asked.out;
        EXPECT_NE(asked.out.find(std::string("\nExample:\n  velk-indexfolder ") + command),
                  std::string::npos)
            << asked.out;
        // Every spelling gives the same text, even after arguments that
        // would be wrong for the command itself.
        for (const Args& args : {Args{command, "--help"}, Args{command, "-h"},
                                 Args{"--help", command}, Args{command, "a", "b", "c", "-h"}}) {
            const ToolResult result = runUnchanged(args);
            EXPECT_EQ(result.exitStatus, 0) << describe(args, result);
            EXPECT_EQ(result.out, asked.out) << describe(args, result);
        }
    }
}

// Where the description of an option starts on a line of an "Options:"
// section, past the option and its argument; 0 on a line without one.
std::size_t descriptionColumn(const std::string& line)
{
    // Each part of the pattern is optional, so it matches any line, if only with an empty match,
    // and match.length(0) can be used without testing the search result. On "  -n, --dry-run
    // Print" it takes 2 + 4 + 9 + 2 characters and gives column 17. At least two blanks must stand
    // before a description, since after a single one its first capitals would be taken for the
    // option's argument.
    static const std::regex option(R"( *(-\w, )?(--[a-z-]+)?( [A-Z]+)? *)");
    std::smatch match;
    // match_continuous ties the match to the start of the line, so its length is also the column
    // where the rest begins.
    std::regex_search(line, match, option, std::regex_constants::match_continuous);
    const std::size_t column = static_cast<std::size_t>(match.length(0));
    // An option that fills its line has its description on the next one: "      --max-input-bytes
    // BYTES" matches all 29 characters and gives 0. A wrapped description line holds only blanks
    // before its text and gives its indent, so it has to line up too.
    return column < line.size() ? column : 0;
}

// The general help and each command's help fit a terminal of 80 columns, and
// every option's description starts at one column, also after a long option.
TEST_F(ToolUsageTest, EveryHelpFitsEightyColumnsWithTheOptionDescriptionsInOneColumn)
{
    std::vector<Args> helps = {{"--help"}};
    for (const char* command : kCommands) {
        helps.push_back({"help", command});
    }
    // One map serves all the helps, so the column must be the same across commands and not just
    // within one help. emplace keeps the first line seen for a column, as a sample for the failure
    // message.
    std::map<std::size_t, std::string> columns;  // column: a line with it
    for (const Args& args : helps) {
        const ToolResult result = runUnchanged(args);
        ASSERT_EQ(result.exitStatus, 0) << describe(args, result);
        std::istringstream lines(result.out);
        std::string line;
        bool inOptions = false;
        while (std::getline(lines, line)) {
            // size() counts bytes, so a character outside ASCII would count as more than one
            // column.
            EXPECT_LE(line.size(), 80u) << describe(args, result);
            // Any empty or unindented line ends the section, and only the exact heading "Options:"
            // opens one. The test for an empty line has to come first, as line[0] is read after
            // it.
            if (line.empty() || line[0] != ' ') {
                inOptions = line == "Options:";
            } else if (inOptions && descriptionColumn(line) != 0) {
                columns.emplace(descriptionColumn(line), line);
            }
        }
    }
    // With no option line found there is nothing to compare, and the message below would
    // dereference begin() of an empty map.
    ASSERT_FALSE(columns.empty());
    // The map is ordered, so a failure prints a line from the leftmost column and one from the
    // rightmost.
    EXPECT_EQ(columns.size(), 1u) << columns.begin()->second << "\n" << columns.rbegin()->second;
}

TEST_F(ToolUsageTest, OptionsAreTakenInEverySpellingAndPlace)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    const std::string file =
        inputFile("list.json", styled(list({entry("/docs", true, false, false)})));
    // Every row asks for JSON in some spelling, so strict JSON on standard output shows that the
    // option was taken. The apply rows all carry -n, the dry run, so the stored list stays as it
    // is for the rows after them. In "-jl" + file the last letter of the cluster takes the rest of
    // the word as its argument.
    const std::vector<Args> cases = {
        {"--json", "list"},
        {"list", "-j"},
        {"apply", file, "-nj"},
        {"apply", "-jn", file},
        {"-n", "apply", "--json", file},
        {"find", "/docs/reports", "-jl" + file},
        {"find", "/docs/reports", "--list=" + file, "--json"},
        {"find", "--json", "--list", file, "--", "/docs/reports"},
    };
    for (const Args& args : cases) {
        const ToolResult result = runUnchanged(args);
        EXPECT_EQ(result.exitStatus, 0) << describe(args, result);
        EXPECT_TRUE(isStrictJson(result.out)) << describe(args, result);
        EXPECT_EQ(result.err, "") << describe(args, result);
    }
}

// True when "--json" or "-j" stands among the options (before "--"): then the
// usage error is also printed as a JSON document.
bool jsonAmongOptions(const Args& args)
{
    // Only the two exact words count. "--json=yes" is an error in itself and gives no document,
    // and a -j inside a cluster such as "-jn" is not seen, so a new usage case written that way
    // would be expected to print nothing on standard output.
    for (const std::string& word : args) {
        if (word == "--") {
            return false;
        }
        if (word == "--json" || word == "-j") {
            return true;
        }
    }
    return false;
}

// The message is compared in full, both with the line on standard error and with the JSON
// document. A help of "find" expects the hint "Try 'velk-indexfolder help find' for more
// information."
struct UsageCase {
    Args args;
    std::string message;  // the error after "velk-indexfolder: error: "
    std::string help;     // the command whose help the next line points to; "" for --help
};

TEST_F(ToolUsageTest, UsageErrorsSayWhatIsWrongAndChangeNothing)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    // A list that differs from the stored one, so an apply that went on in spite of its usage
    // error would have something to change.
    const std::string file = inputFile("new.json", styled(list({})));
    // Rows about an unknown option, a missing or malformed argument or a repeated option point to
    // the general help, even when a command is given. Rows about what a command accepts point to
    // that command's help. Short and long spellings are one option: "-j" with "--json" counts as
    // given twice.
    std::vector<UsageCase> cases = {
        {{}, "no command given", ""},
        {{"remove"}, "unknown command 'remove'", ""},
        {{"--", "--json"}, "unknown command '--json'", ""},
        {{"--frobnicate", "list"}, "unknown option '--frobnicate'", ""},
        {{"--frobnicate=3", "list"}, "unknown option '--frobnicate'", ""},
        {{"-x", "list"}, "unknown option '-x'", ""},
        // The unknown letter inside a cluster, not the word before it.
        {{"--json", "-xn", "list"}, "unknown option '-x' in '-xn'", ""},
        {{"--json=yes", "list"}, "option '--json' takes no argument", ""},
        {{"find", "/docs", "--list"}, "option '--list' needs an argument (FILE)", ""},
        {{"find", "/docs", "-l"}, "option '-l' needs an argument (FILE)", ""},
        {{"--version", "list"}, "option '--version' goes alone", ""},
        {{"--version", "--json"}, "option '--version' goes alone", ""},
        {{"list", "extra"}, "too many arguments: 'extra'", "list"},
        {{"stored", "a", "b"}, "too many arguments: 'a'", "stored"},
        {{"default"}, "missing SHARE", "default"},
        {{"default", "photo", "music"}, "too many arguments: 'music'", "default"},
        {{"find"}, "missing SHARE_PATH", "find"},
        {{"apply"}, "missing NEW.json", "apply"},
        {{"apply", file, file, file}, "too many arguments: '" + file + "'", "apply"},
        {{"check", "now"}, "too many arguments: 'now'", "check"},
        {{"recover", "now"}, "too many arguments: 'now'", "recover"},
        {{"status", "now"}, "too many arguments: 'now'", "status"},
        {{"status", "--repair"}, "option '--repair' goes with check only", "status"},
        {{"check", "--watch"}, "option '--watch' goes with status only", "check"},
        {{"status", "--watch", "--json"},
         "options '--watch' and '--json' exclude each other",
         "status"},
        {{"status", "-wq"}, "options '--watch' and '--quiet' exclude each other", "status"},
        {{"help", "nosuch"}, "unknown command 'nosuch'", "help"},
        {{"help", "list", "stored"}, "too many arguments: 'stored'", "help"},
        // An option that would do nothing is refused, above all a --dry-run
        // that the user believes protects a real change.
        {{"list", "--dry-run"}, "option '--dry-run' goes with apply only", "list"},
        {{"find", "/docs", "-n"}, "option '--dry-run' goes with apply only", "find"},
        {{"find", "/docs", "--fallback"}, "option '--fallback' goes with default only", "find"},
        {{"apply", file, "--list", file}, "option '--list' goes with find only", "apply"},
        {{"list", "--repair"}, "option '--repair' goes with check only", "list"},
        {{"check", "--force"}, "option '--force' goes with apply only", "check"},
        {{"recover", "--json"}, "option '--json' does not go with recover", "recover"},
        {{"list", "--quiet"}, "option '--quiet' does not go with list", "list"},
        {{"help", "list", "--quiet"}, "option '--quiet' does not go with help", "help"},
        {{"list", "--json", "--json"}, "option '--json' is given twice", ""},
        {{"list", "-j", "--json"}, "option '--json' is given twice", ""},
        {{"find", "/docs", "-l", file, "--list", file}, "option '--list' is given twice", ""},
        {{"apply", file, "--json", "--quiet"},
         "options '--json' and '--quiet' exclude each other",
         "apply"},
        {{"apply", "-", "-"}, "only one input can be read from standard input ('-')", "apply"},
        {{"apply", file, "--max-input-bytes"},
         "option '--max-input-bytes' needs an argument (BYTES)",
         ""},
        {{"list", "--max-input-bytes=100"},
         "option '--max-input-bytes' does not go with list",
         "list"},
    };
    // Not a positive number of bytes in decimal digits.
    for (const char* limit : {"0", "-5", "", "1k", "0x100", " 100", "99999999999999999999999"}) {
        // The value is quoted back as given: "1k" expects the message to end in "not '1k'". The
        // run of nines is all digits but does not fit in 64 bits.
        cases.push_back(
            {{"apply", file, std::string("--max-input-bytes=") + limit},
             std::string("option '--max-input-bytes' takes a number of bytes, not '") + limit + "'",
             ""});
    }
    // Taken after the list is stored and the input file written, so that only the tool's runs can
    // make a difference. One snapshot spans all the rows, so a difference found at the end does
    // not tell which row made it.
    const SandboxSnapshot before = snapshotSandbox();
    for (const UsageCase& usage : cases) {
        const ToolResult result = runTool(usage.args);
        EXPECT_EQ(result.exitStatus, 2) << describe(usage.args, result);
        if (jsonAmongOptions(usage.args)) {
            // Fatal, because the document is parsed and its members are read next.
            ASSERT_TRUE(isStrictJson(result.out)) << describe(usage.args, result);
            const Json::Value document = parseJson(result.out);
            EXPECT_EQ(document["formatVersion"], 1) << describe(usage.args, result);
            EXPECT_EQ(document["error"]["message"], usage.message) << describe(usage.args, result);
        } else {
            EXPECT_EQ(result.out, "") << describe(usage.args, result);
        }
        const std::string help = usage.help.empty() ? "--help" : "help " + usage.help;
        // Standard error is compared as a whole, so anything printed besides the error and the
        // hint fails.
        EXPECT_EQ(result.err, errorLine(usage.message) + "Try 'velk-indexfolder " + help +
                                  "' for more information.\n")
            << describe(usage.args, result);
    }
    EXPECT_EQ(differences(before, snapshotSandbox()), "");
    // Work started by a refused command is looked for as well as changed files: no run of the
    // indexer may have been recorded.
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

}  // namespace
}  // namespace tooltest
