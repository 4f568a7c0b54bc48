// SPDX-License-Identifier: MIT
// The manual: roff that groff renders without a warning, and that names
// every command, option and exit status the command's own help names.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tool_command.h"
#include "tool_device.h"

namespace tooltest {
namespace {

// The words of `section` of the general help ("Commands:", "Options:")
// that start its lines or, with `prefix`, that begin with it.
std::set<std::string> wordsOfHelpSection(const std::string& help, const std::string& section,
                                         const std::string& prefix)
{
    std::set<std::string> words;
    std::istringstream lines(help.substr(help.find("\n" + section + "\n") + section.size() + 2));
    std::string line;
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream items(line);
        std::string word;
        while (items >> word) {
            if (prefix.empty() || word.rfind(prefix, 0) == 0) {
                words.insert(word);
                if (prefix.empty()) {
                    break;
                }
            }
        }
    }
    return words;
}

// The manual as groff renders it for a terminal, without overstriking.
ToolResult renderManual(const std::vector<std::string>& extra)
{
    std::vector<std::string> command = {"groff", "-man", "-Tutf8", "-P-cbou"};
    command.insert(command.end(), extra.begin(), extra.end());
    command.push_back(kToolManual);
    return runProgram(command);
}

class ToolManualTest : public ToolDeviceTest {};

TEST_F(ToolManualTest, TheManualRendersWithoutWarnings)
{
    const ToolResult result = renderManual({"-ww", "-z"});
    EXPECT_EQ(result.exitStatus, 0) << describe({"groff", kToolManual}, result);
    EXPECT_EQ(result.err, "") << describe({"groff", kToolManual}, result);
    const ToolResult man = runProgram({"man", "--warnings", "-l", kToolManual});
    EXPECT_EQ(man.exitStatus, 0) << describe({"man", "-l", kToolManual}, man);
    EXPECT_EQ(man.err, "") << describe({"man", "-l", kToolManual}, man);
}

TEST_F(ToolManualTest, TheManualNamesWhatTheHelpNames)
{
    const ToolResult rendered = renderManual({});
    ASSERT_EQ(rendered.exitStatus, 0) << rendered.err;
    const std::string manual = rendered.out;
    const std::string help = runTool({"--help"}).out;

    const std::set<std::string> commands = wordsOfHelpSection(help, "Commands:", "");
    const std::set<std::string> options = wordsOfHelpSection(help, "Options:", "--");
    ASSERT_EQ(commands.size(), 8u) << help;
    ASSERT_EQ(options.size(), 10u) << help;
    for (const std::string& command : commands) {
        EXPECT_NE(manual.find("velk-indexfolder " + command), std::string::npos) << command;
    }
    for (const std::string& option : options) {
        EXPECT_NE(manual.find(option), std::string::npos) << option;
    }
    const std::string statuses = manual.substr(manual.find("EXIT STATUS"));
    for (const char* status :
         {"\n       0", "\n       1", "\n       2", "\n       3", "\n       4"}) {
        EXPECT_NE(statuses.find(status), std::string::npos) << status << "\n" << statuses;
    }
}

}  // namespace
}  // namespace tooltest
