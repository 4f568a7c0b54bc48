// SPDX-License-Identifier: MIT
// Output that cannot be written is an error, never a success: a full disk
// (/dev/full) and a closed pipe give a message and exit status 3, for every
// command that prints, and an apply that could not tell what it did still
// did it.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tool_command.h"
#include "tool_device.h"

namespace tooltest {
namespace {

struct BrokenOutput {
    ToolRun::Output output;
    const char* reason;
};

const BrokenOutput kBrokenOutputs[] = {
    {ToolRun::Output::DevFull, "No space left on device"},
    {ToolRun::Output::ClosedPipe, "Broken pipe"},
};

class ToolOutputErrorsTest : public ToolDeviceTest {
protected:
    void SetUp() override
    {
        ToolDeviceTest::SetUp();
        storeList(list({entry("/docs/reports", true, false, false)}));
        setShareStatus("docs", 0x21);
        newList_ = inputFile("new.json", styled(list({entry("/docs/reports", true, false, false),
                                                      entry("/music/live", false, true, false)})));
    }

    ToolResult runWith(const Args& args, const BrokenOutput& broken)
    {
        ToolRun run;
        run.output = broken.output;
        return runTool(args, run);
    }

    // `then`: what standard error says after the failed write.
    void expectFailedWrite(const Args& args, const BrokenOutput& broken, const ToolResult& result,
                           const std::string& then = "")
    {
        EXPECT_EQ(result.signal, 0) << describe(args, result);
        EXPECT_EQ(result.exitStatus, 3) << describe(args, result);
        EXPECT_EQ(result.err,
                  errorLine(std::string("cannot write standard output: ") + broken.reason) + then)
            << describe(args, result);
    }

    std::string newList_;
};

TEST_F(ToolOutputErrorsTest, EveryCommandThatChangesNothingFailsWhenItsOutputCannotBeWritten)
{
    // On a device in step, recover and check --repair have nothing to do.
    const std::vector<Args> looking = {
        {"list"},
        {"list", "--json"},
        {"stored"},
        {"stored", "--json"},
        {"default", "photo"},
        {"find", "/docs/reports/2024"},
        {"apply", newList_, "--dry-run"},
        {"apply", newList_, "--dry-run", "--json"},
        {"check"},
        {"check", "--json"},
        {"recover"},
        {"check", "--repair"},
        {"help"},
        {"help", "apply"},
        {"--version"},
    };
    // Recovery takes the apply's lock: its file is there from then on.
    ASSERT_EQ(runTool({"recover", "--quiet"}).exitStatus, 0);
    for (const BrokenOutput& broken : kBrokenOutputs) {
        for (const Args& args : looking) {
            const SandboxSnapshot before = snapshotSandbox();
            const ToolResult result = runWith(args, broken);
            expectFailedWrite(args, broken, result);
            EXPECT_EQ(differences(before, snapshotSandbox()), "") << describe(args, result);
        }
    }
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

TEST_F(ToolOutputErrorsTest, AnApplyWhoseReportCannotBeWrittenIsDoneAndSaysItFailed)
{
    for (const BrokenOutput& broken : kBrokenOutputs) {
        for (const Args& args : {Args{"apply", newList_}, Args{"apply", newList_, "--json"}}) {
            storeList(list({entry("/docs/reports", true, false, false)}));
            testsupport::removeTree(testsupport::indexerLogPath());
            const ToolResult result = runWith(args, broken);
            expectFailedWrite(args, broken, result,
                              errorLine("the report was not written, but the change was made: "
                                        "the list is stored in " +
                                        testsupport::confPath() + " and nothing is owed"));
            EXPECT_EQ(storedList(), parseJson(testsupport::readFile(newList_)));
            EXPECT_EQ(testsupport::indexerRuns(),
                      (std::vector<std::string>{"-D " + diskPath("/music/live") + " -P media",
                                                "-A " + diskPath("/music/live") + " -P media"}));
        }
    }
}

// AddressSanitizer, and an emulator that maps the guest's memory, reserve
// far more address space than any limit leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
constexpr bool kAddressSpaceCanBeLimited = !__has_feature(address_sanitizer) && !kToolUnderEmulator;
#else
constexpr bool kAddressSpaceCanBeLimited = !kToolUnderEmulator;
#endif

TEST_F(ToolOutputErrorsTest, RunningOutOfMemoryIsAnInternalFailureNotAnAnswer)
{
    if (!kAddressSpaceCanBeLimited) {
        GTEST_SKIP() << "an address space limit does not work under AddressSanitizer or an "
                        "emulator";
    }
    // 100,000 entries need far more than 32 MiB once they are parsed.
    std::string text = "[";
    for (int i = 0; i < 100000; ++i) {
        text += (i == 0 ? "" : ",\n") +
                styled(entry("/docs/reports/f" + std::to_string(i), true, false, false));
    }
    const std::string large = inputFile("large.json", text + "]");
    ToolRun run;
    run.addressSpaceLimit = 32ul * 1024 * 1024;
    for (const Args& args : {Args{"apply", large, "--dry-run"}, Args{"apply", large},
                             Args{"find", "/docs/reports", "--list", large}}) {
        const ToolResult result = runUnchanged(args, run);
        EXPECT_EQ(result.exitStatus, 3) << describe(args, result);
        EXPECT_EQ(result.out, "") << describe(args, result);
        EXPECT_EQ(result.err, errorLine("out of memory")) << describe(args, result);
    }
    EXPECT_TRUE(testsupport::indexerRuns().empty());
    expectNoSignals();
}

}  // namespace
}  // namespace tooltest
