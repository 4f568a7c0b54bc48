// The command line: --help, and every usage error, which must leave the
// device exactly as it was.
#include <gtest/gtest.h>

#include "tool_device.h"

namespace tooltest {
namespace {

using Args = std::vector<std::string>;

class ToolUsageTest : public ToolDeviceTest {};

TEST_F(ToolUsageTest, HelpGoesToStandardOutputWithStatusZero)
{
    for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"apply", "--help"}}) {
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitStatus, 0) << describe(args, result);
        EXPECT_EQ(result.out.rfind("Usage: velk-indexfolder COMMAND", 0), 0u)
            << describe(args, result);
        EXPECT_EQ(result.err, "") << describe(args, result);
        for (const char* command :
             {"list", "stored", "default SHARE", "find SHARE_PATH", "apply NEW [CHANGED]",
              "--dry-run", "--json", "--fallback", "--list FILE", "Exit status"}) {
            EXPECT_NE(result.out.find(command), std::string::npos) << command;
        }
    }
}

struct UsageCase {
    Args args;
    std::string message;  // the line after "velk-indexfolder: "
};

TEST_F(ToolUsageTest, UsageErrorsSayWhatIsWrongAndChangeNothing)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    const std::string newList = inputFile("new.json", styled(list({})));
    const std::vector<UsageCase> cases = {
        {{}, "no command given"},
        {{"remove"}, "unknown command 'remove'"},
        {{"--force", "list"}, "unknown option '--force'"},
        {{"-x", "list"}, "unknown option '-x'"},
        {{"--json=yes", "apply", newList}, "option '--json' takes no argument"},
        {{"find", "/docs", "--list"}, "option '--list' needs an argument"},
        {{"list", "extra"}, "usage: velk-indexfolder list"},
        {{"stored", "extra"}, "usage: velk-indexfolder stored"},
        {{"default"}, "usage: velk-indexfolder default SHARE [--fallback]"},
        {{"default", "photo", "music"}, "usage: velk-indexfolder default SHARE [--fallback]"},
        {{"find"}, "usage: velk-indexfolder find SHARE_PATH [--list FILE]"},
        {{"apply"}, "usage: velk-indexfolder apply NEW.json [CHANGED.json] [--dry-run] [--json]"},
        {{"apply", newList, newList, newList},
         "usage: velk-indexfolder apply NEW.json [CHANGED.json] [--dry-run] [--json]"},
        // An option of one command never slips through with another, least of
        // all a --dry-run that the user thinks protects a real change.
        {{"list", "--dry-run"}, "--dry-run goes with apply only"},
        {{"find", "/docs", "-n"}, "--dry-run goes with apply only"},
        {{"find", "/docs", "--fallback"}, "--fallback goes with default only"},
        {{"apply", newList, "--list", newList}, "--list goes with find only"},
        {{"apply", "-", "-"}, "only one input can be read from standard input ('-')"},
    };
    const SandboxSnapshot before = snapshotSandbox();
    for (const UsageCase& usage : cases) {
        const ToolResult result = runTool(usage.args);
        EXPECT_EQ(result.exitStatus, 2) << describe(usage.args, result);
        EXPECT_EQ(result.out, "") << describe(usage.args, result);
        EXPECT_EQ(result.err, "velk-indexfolder: " + usage.message +
                                  "\nTry 'velk-indexfolder --help' for more information.\n")
            << describe(usage.args, result);
    }
    EXPECT_EQ(differences(before, snapshotSandbox()), "");
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

}  // namespace
}  // namespace tooltest
