// Inputs that cannot be used: a file that cannot be read, text that is not
// JSON, JSON that is not an array of objects. Each is told on standard error
// with exit status 2 before anything is applied.
#include <gtest/gtest.h>

#include "tool_device.h"

namespace tooltest {
namespace {

using Args = std::vector<std::string>;

struct BadInput {
    std::string path;
    std::string error;  // the whole message after "velk-indexfolder: "
};

BadInput badFile(const std::string& name, const std::string& content, const std::string& reason)
{
    const std::string path = inputFile(name, content);
    return {path, path + reason};
}

// Where in the command line the bad input stands.
struct Placement {
    const char* title;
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

class ToolInputErrorsTest : public ToolDeviceTest {
protected:
    void SetUp() override
    {
        ToolDeviceTest::SetUp();
        storeList(list({entry("/docs/reports", true, false, false)}));
        good_ = inputFile("good.json", styled(list({entry("/music/live", false, true, false)})));
    }

    // The message, the status and a device left exactly as it was.
    void expectRefused(const Args& args, const std::string& expectedError,
                       const std::string& input = "")
    {
        const SandboxSnapshot before = snapshotSandbox();
        const ToolResult result = runTool(args, input);
        EXPECT_EQ(result.exitStatus, 2) << describe(args, result);
        EXPECT_EQ(result.out, "") << describe(args, result);
        EXPECT_EQ(result.err, "velk-indexfolder: " + expectedError + "\n")
            << describe(args, result);
        EXPECT_EQ(differences(before, snapshotSandbox()), "") << describe(args, result);
    }

    std::string good_;
};

TEST_F(ToolInputErrorsTest, EveryUnusableInputIsToldAndNothingIsApplied)
{
    const std::string missing = inputFolder() + "/missing.json";
    const std::vector<BadInput> inputs = {
        {missing, "cannot read " + missing + ": No such file or directory"},
        {inputFolder(), "cannot read " + inputFolder() + ": Is a directory"},
        badFile("syntax.json", "[\n  {\"path\": }\n]\n",
                " is not valid JSON:\n* Line 2, Column 12\n"
                "  Syntax error: value, object or array expected."),
        badFile(
            "extra.json", "[] []\n",
            " is not valid JSON:\n* Line 1, Column 4\n  Extra non-whitespace after JSON value."),
        badFile("empty.json", "",
                " is not valid JSON:\n* Line 1, Column 1\n"
                "  Syntax error: value, object or array expected."),
        badFile("object.json", "{\"path\": \"/docs/reports\"}\n",
                ": expected a JSON array of index folder entries, found an object"),
        badFile("scalar.json", "\"/docs/reports\"\n",
                ": expected a JSON array of index folder entries, found a string"),
        badFile("element.json", "[{\"path\": \"/docs/reports\"}, 7]\n",
                ": element 1 is a number, not an index folder entry (an object)"),
        badFile("nested.json", "[[{\"path\": \"/docs/reports\"}]]\n",
                ": element 0 is an array, not an index folder entry (an object)"),
    };
    for (const Placement& placement : kPlacements) {
        for (const BadInput& input : inputs) {
            SCOPED_TRACE(std::string(placement.title) + " with " + input.path);
            expectRefused(placement.arguments(input.path, good_), input.error);
        }
    }
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

TEST_F(ToolInputErrorsTest, StandardInputIsNamedAsSuch)
{
    expectRefused({"apply", "-"},
                  "standard input is not valid JSON:\n* Line 1, Column 10\n"
                  "  Missing ',' or ']' in array declaration",
                  "[{\"a\":1} {\"b\":2}]");
    expectRefused({"apply", good_, "-"},
                  "standard input: expected a JSON array of index folder entries, found null",
                  "null");
    expectRefused({"find", "/docs", "--list", "-"},
                  "standard input: element 0 is a boolean, not an index folder entry (an object)",
                  "[true]");
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

}  // namespace
}  // namespace tooltest
