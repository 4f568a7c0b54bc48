// SPDX-License-Identifier: MIT
// The bash completion: sourced in a real bash and asked as bash asks it, it
// completes the commands, the options that go with each command (the same
// that its help lists, less those already given), the media shares, the
// share paths of the effective list and of the folders below the shares'
// locations, and file names.
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tool_command.h"
#include "tool_device.h"

namespace tooltest {
namespace {

std::set<std::string> linesOf(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.insert(line);
    }
    return lines;
}

std::string bashWord(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

class ToolCompletionTest : public ToolDeviceTest {
protected:
    void SetUp() override
    {
        ToolDeviceTest::SetUp();
        // The completion runs the command by the name the user typed; a
        // script stands for it here, emulator and all.
        command_ = inputFolder() + "/velk-indexfolder";
        std::string script = "#!/bin/sh\nexec";
        for (const std::string& word : toolCommandLine({})) {
            script += " " + bashWord(word);
        }
        testsupport::writeFile(command_, script + " \"$@\"\n");
        chmod(command_.c_str(), 0755);
    }

    // What the completion offers for the words typed so far, the last one
    // being completed.
    std::set<std::string> complete(const std::vector<std::string>& typed)
    {
        std::string words = bashWord(command_);
        for (const std::string& word : typed) {
            words += " " + bashWord(word);
        }
        const std::string script = "source " + bashWord(kToolCompletion) + "\nCOMP_WORDS=(" +
                                   words + ")\nCOMP_CWORD=" + std::to_string(typed.size()) +
                                   "\n_velk_indexfolder\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
        const ToolResult result = runProgram({"bash", "--norc", "--noprofile", "-c", script});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::set<std::string> offered = linesOf(result.out);
        offered.erase("");
        return offered;
    }

    // The long options that "help COMMAND" lists.
    std::set<std::string> optionsInHelpOf(const std::string& command)
    {
        const std::string help = runTool({"help", command}).out;
        std::set<std::string> options;
        std::istringstream stream(help.substr(help.find("\nOptions:\n")));
        std::string word;
        while (stream >> word && word != "Example:") {
            if (word.rfind("--", 0) == 0) {
                options.insert(word);
            }
        }
        return options;
    }

    std::string command_;
};

TEST_F(ToolCompletionTest, TheScriptRegistersItselfForTheCommand)
{
    const ToolResult result =
        runProgram({"bash", "--norc", "--noprofile", "-c",
                    "source " + bashWord(kToolCompletion) + " && complete -p velk-indexfolder"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "complete -F _velk_indexfolder velk-indexfolder\n");
}

TEST_F(ToolCompletionTest, CommandsAreCompleted)
{
    const std::set<std::string> commands = {"list",  "stored",  "default", "find", "apply",
                                            "check", "recover", "status",  "help"};
    EXPECT_EQ(complete({""}), commands);
    EXPECT_EQ(complete({"--json", ""}), commands);
    // The value of --max-input-bytes is not the command.
    EXPECT_EQ(complete({"--max-input-bytes", "100", ""}), commands);
    EXPECT_EQ(complete({"st"}), (std::set<std::string>{"stored", "status"}));
    EXPECT_EQ(complete({"help", "re"}), std::set<std::string>{"recover"});
    EXPECT_EQ(complete({"sta"}), std::set<std::string>{"status"});
}

TEST_F(ToolCompletionTest, EachCommandIsOfferedTheOptionsItsHelpLists)
{
    for (const char* command :
         {"list", "stored", "default", "find", "apply", "check", "recover", "status", "help"}) {
        EXPECT_EQ(complete({command, "--"}), optionsInHelpOf(command)) << command;
    }
    EXPECT_EQ(complete({"--"}), (std::set<std::string>{"--help", "--version"}));
    EXPECT_EQ(complete({"apply", "new.json", "--d"}), std::set<std::string>{"--dry-run"});
}

TEST_F(ToolCompletionTest, OptionsAlreadyGivenAreNotOfferedAgain)
{
    const std::string file = inputFile("list.json", "[]");
    const struct {
        std::vector<std::string> typed;
        std::set<std::string> offered;
    } cases[] = {
        {{"apply", "--dry-run", "--"},
         {"--force", "--max-input-bytes", "--json", "--quiet", "--help"}},
        {{"apply", "-n", "new.json", "--"},
         {"--force", "--max-input-bytes", "--json", "--quiet", "--help"}},
        {{"--dry-run", "apply", "--d"}, {}},
        // --json and --quiet exclude each other.
        {{"apply", "-nj", "--"}, {"--force", "--max-input-bytes", "--help"}},
        {{"find", "--quiet", "/docs", "--"}, {"--list", "--max-input-bytes", "--help"}},
        {{"find", "-l", file, "--"}, {"--max-input-bytes", "--json", "--quiet", "--help"}},
        {{"find", "--list=" + file, "--"}, {"--max-input-bytes", "--json", "--quiet", "--help"}},
        {{"find", "-jl", file, "/docs", "--"}, {"--max-input-bytes", "--help"}},
        {{"check", "--repair", "--r"}, {}},
        // --watch excludes --json and --quiet, in every spelling.
        {{"status", "--watch", "--"}, {"--help"}},
        {{"status", "-w", "--"}, {"--help"}},
        {{"status", "--json", "--"}, {"--help"}},
        {{"status", "-q", "--w"}, {}},
        {{"default", "-f", "photo", "--"}, {"--json", "--help"}},
        // --version goes alone.
        {{"--json", "--"}, {"--help"}},
        // After "--" every word is an argument.
        {{"find", "--", "--"}, {}},
    };
    for (const auto& completion : cases) {
        std::string typed;
        for (const std::string& word : completion.typed) {
            typed += " " + word;
        }
        EXPECT_EQ(complete(completion.typed), completion.offered) << typed;
    }
    // The file named after -l in a cluster is completed as a file.
    EXPECT_EQ(complete({"find", "/docs", "-jl", inputFolder() + "/li"}),
              std::set<std::string>{file});
}

TEST_F(ToolCompletionTest, FindCompletesTheFoldersBelowTheSharesLocations)
{
    storeList(list({entry("/docs/archive", true, false, false)}));  // no folder yet
    testsupport::makeDirs(diskPath("/docs/reports/2025"));
    testsupport::makeDirs(diskPath("/docs/.hidden"));
    testsupport::makeDirs(diskPath("/docs/annual reports"));
    testsupport::makeDirs(diskPath("/homes/anna/music"));
    testsupport::writeFile(diskPath("/docs/reports/notes.txt"), "not a folder\n");
    const struct {
        std::string typed;
        std::set<std::string> offered;
    } cases[] = {
        {"/docs/", {"/docs/annual reports", "/docs/archive", "/docs/reports"}},
        {"/docs/a", {"/docs/annual reports", "/docs/archive"}},
        {"/docs/reports/", {"/docs/reports/2024", "/docs/reports/2025"}},
        {"/docs/reports/2024/", {"/docs/reports/2024/q1"}},
        {"/docs/.", {"/docs/.hidden"}},
        // A share that no entry names, and a folder reached through a link.
        {"/homes/", {"/homes/anna"}},
        {"/homes/anna/m", {"/homes/anna/music"}},
        {"/music/l", {"/music/live"}},
        {"/nosuch/", {}},
        {"/docs/missing/", {}},
    };
    for (const auto& completion : cases) {
        EXPECT_EQ(complete({"find", completion.typed}), completion.offered) << completion.typed;
        EXPECT_EQ(complete({"--json", "find", completion.typed}), completion.offered)
            << completion.typed;
    }
}

// Share names complete from their first letters, whether or not an entry
// lies in the share; the share database's letter case is kept.
TEST_F(ToolCompletionTest, FindCompletesShareNamesFromTheirFirstLetters)
{
    addShare("Dropbox", volumePath() + "/Dropbox", 0);
    const struct {
        std::string typed;
        std::set<std::string> offered;
    } cases[] = {
        {"/d", {"/docs"}},  {"/D", {"/Dropbox"}},
        {"/h", {"/homes"}}, {"/", {"/photo", "/music", "/video", "/homes", "/docs", "/Dropbox"}},
        {"/m", {"/music"}}, {"/x", {}},
        {"d", {}},
    };
    for (const auto& completion : cases) {
        EXPECT_EQ(complete({"find", completion.typed}), completion.offered) << completion.typed;
    }
    // Without a share database there are no share names to offer.
    ASSERT_EQ(unlink(testsupport::shareDBPath().c_str()), 0);
    EXPECT_EQ(complete({"find", "/d"}), std::set<std::string>{});
    EXPECT_EQ(runTool({"__complete-share-paths", "/d"}).exitStatus, 0);
}

// What lies outside the shares is offered neither through a typed ".." nor
// through a link that leads out; a link into another share leads inside.
TEST_F(ToolCompletionTest, FindCompletesOnlyFoldersInsideTheShares)
{
    testsupport::makeDirs(rooted("/outside/photos"));
    ASSERT_EQ(symlink(rooted("/outside").c_str(), diskPath("/docs/escape").c_str()), 0);
    ASSERT_EQ(symlink(diskPath("/homes/anna").c_str(), diskPath("/docs/anna").c_str()), 0);
    const struct {
        std::string typed;
        std::set<std::string> offered;
    } cases[] = {
        {"/docs/", {"/docs/anna", "/docs/reports"}},
        {"/docs/../", {}},
        {"/docs/../d", {}},
        {"/docs/reports/../", {}},
        {"/docs/reports/2024/../../", {}},
        {"/docs/./", {}},
        {"/docs/e", {}},
        {"/docs/escape/", {}},
        {"/docs/escape/../", {}},
    };
    for (const auto& completion : cases) {
        EXPECT_EQ(complete({"find", completion.typed}), completion.offered) << completion.typed;
    }
}

TEST_F(ToolCompletionTest, ArgumentsAreCompletedFromTheDevice)
{
    storeList(list({entry("/docs/reports", true, false, false),
                    entry("/docs/reports/2024", false, true, false)}));
    EXPECT_EQ(complete({"find", "/docs/"}),
              (std::set<std::string>{"/docs/reports", "/docs/reports/2024"}));
    // Every share too, to go on from.
    EXPECT_EQ(complete({"find", ""}),
              (std::set<std::string>{"/photo", "/music", "/video", "/homes", "/docs",
                                     "/docs/reports", "/docs/reports/2024"}));
    EXPECT_EQ(complete({"default", "m"}), std::set<std::string>{"music"});

    const std::string list = inputFile("listed.json", "[]");
    EXPECT_EQ(complete({"find", "/docs", "--list", inputFolder() + "/list"}),
              std::set<std::string>{list});
    EXPECT_EQ(complete({"apply", inputFolder() + "/li"}), std::set<std::string>{list});
}

}  // namespace
}  // namespace tooltest
