// SPDX-License-Identifier: MIT
// With --json, standard output holds exactly one JSON document for every
// command and every outcome: the list, entry or report a command prints, or
// the document of a negative answer or of an error, with the fields the
// manual gives each. The message on standard error stays as it is.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tool_command.h"
#include "tool_device.h"

namespace tooltest {
namespace {

// The documents, as the manual's JSON OUTPUT section names them.
enum class Document {
    List,
    AsRead,  // list, stored over a damaged file: what the library reads, any value
    Entry,
    Answer,
    FindAnswer,
    Error,
    ApplyReport,
    CheckReport,
    Help
};

struct JsonCase {
    Args args;
    int exitStatus;
    Document document;
    // Error: the file, line and column of the first error; "" and 0 where
    // the document has none.
    std::string file = "";
    unsigned line = 0;
    std::string input = "";  // on standard input
};

::testing::AssertionResult hasMembers(const Json::Value& value,
                                      const std::vector<const char*>& members)
{
    if (!value.isObject()) {
        return ::testing::AssertionFailure() << "not an object: " << value.toStyledString();
    }
    for (const char* member : members) {
        if (!value.isMember(member)) {
            return ::testing::AssertionFailure()
                   << "no member \"" << member << "\" in " << value.toStyledString();
        }
    }
    return ::testing::AssertionSuccess();
}

// The members the manual gives each document.
const std::vector<const char*> kEntryMembers = {"path",  "name",  "photo",
                                                "music", "video", "default"};
const std::vector<const char*> kAnswerMembers = {"formatVersion", "answer"};
const std::vector<const char*> kFindAnswerMembers = {"covered", "sharePath"};
const std::vector<const char*> kErrorDocumentMembers = {"formatVersion", "error", "errors"};
const std::vector<const char*> kErrorMembers = {"message", "file", "line", "column"};
const std::vector<const char*> kHelpMembers = {"formatVersion", "command", "help"};
const std::vector<const char*> kApplyReportMembers = {
    "formatVersion", "dryRun",  "setAside",          "keptStored", "added",
    "deleted",       "updated", "configurationFile", "shareBits",  "indexerRuns"};
const std::vector<const char*> kCheckReportMembers = {"formatVersion", "storedFile", "findings"};
const std::vector<const char*> kStoredFileMembers = {"path", "state", "problem", "entries"};

// One error of an error document: its message, and the place where known.
void expectError(const Json::Value& error, const JsonCase& json)
{
    ASSERT_TRUE(hasMembers(error, {"message"}));
    EXPECT_TRUE(error["message"].isString()) << error;
    if (json.file.empty()) {
        EXPECT_FALSE(error.isMember("file")) << error;
    } else {
        EXPECT_EQ(error["file"], json.file) << error;
    }
    if (json.line == 0) {
        EXPECT_FALSE(error.isMember("line")) << error;
        EXPECT_FALSE(error.isMember("column")) << error;
    } else {
        ASSERT_TRUE(error["line"].isUInt()) << error;
        EXPECT_EQ(error["line"].asUInt(), json.line) << error;
        EXPECT_TRUE(error["column"].isUInt()) << error;
    }
}

// The line on standard error that the document's first error comes from.
std::string errorLineOf(const Json::Value& error)
{
    std::string place;
    if (error.isMember("file")) {
        place = error["file"].asString();
        if (error.isMember("line")) {
            place += ":" + std::to_string(error["line"].asUInt()) + ":" +
                     std::to_string(error["column"].asUInt());
        }
        place += ": ";
    }
    return errorLine(place + error["message"].asString());
}

void expectDocument(const Json::Value& printed, const JsonCase& json, const ToolResult& result)
{
    switch (json.document) {
        case Document::List:
            ASSERT_TRUE(printed.isArray()) << printed;
            for (const Json::Value& element : printed) {
                EXPECT_TRUE(element.isObject()) << element;
            }
            return;
        case Document::AsRead: return;  // one document is all that is promised
        case Document::Entry: EXPECT_TRUE(hasMembers(printed, kEntryMembers)); return;
        case Document::FindAnswer:
            ASSERT_TRUE(hasMembers(printed, kFindAnswerMembers));
            EXPECT_EQ(printed["covered"], false);
            EXPECT_EQ(printed["sharePath"], json.args.at(1));
            [[fallthrough]];
        case Document::Answer:
            ASSERT_TRUE(hasMembers(printed, kAnswerMembers));
            EXPECT_EQ(printed["formatVersion"], 1);
            ASSERT_TRUE(hasMembers(printed["answer"], {"message"}));
            EXPECT_EQ(result.err, answerLine(printed["answer"]["message"].asString()));
            return;
        case Document::Error:
            ASSERT_TRUE(hasMembers(printed, kErrorDocumentMembers));
            EXPECT_EQ(printed["formatVersion"], 1);
            expectError(printed["error"], json);
            ASSERT_TRUE(printed["errors"].isArray());
            ASSERT_FALSE(printed["errors"].empty());
            EXPECT_EQ(printed["errors"][0], printed["error"]);
            for (const Json::Value& error : printed["errors"]) {
                EXPECT_NE(result.err.find(errorLineOf(error)), std::string::npos) << error;
            }
            return;
        case Document::ApplyReport:
            EXPECT_TRUE(hasMembers(
                printed, {"formatVersion", "dryRun", "setAside", "keptStored", "added", "deleted",
                          "updated", "configurationFile", "shareBits", "indexerRuns"}));
            return;
        case Document::CheckReport:
            EXPECT_TRUE(hasMembers(printed, kCheckReportMembers));
            EXPECT_TRUE(hasMembers(printed["storedFile"], kStoredFileMembers));
            return;
        case Document::Help:
            ASSERT_TRUE(hasMembers(printed, kHelpMembers));
            EXPECT_EQ(printed["help"].asString().rfind("Usage: velk-indexfolder", 0), 0u);
            return;
    }
}

class ToolJsonOutputTest : public ToolDeviceTest {
protected:
    void expectOneDocumentEach(const std::vector<JsonCase>& cases)
    {
        for (const JsonCase& json : cases) {
            const ToolResult result = runTool(json.args, json.input);
            const std::string what = describe(json.args, result);
            EXPECT_EQ(result.exitStatus, json.exitStatus) << what;
            ASSERT_TRUE(isStrictJson(result.out)) << what;
            SCOPED_TRACE(what);
            expectDocument(parseJson(result.out), json, result);
        }
    }
};

TEST_F(ToolJsonOutputTest, EveryOutcomeOfEveryCommandIsOneDocument)
{
    storeList(list({entry("/docs/reports", true, false, false)}));
    const std::string added =
        inputFile("added.json", styled(list({entry("/docs/reports", true, false, false),
                                             entry("/music/live", false, true, false)})));
    // Element 0 has no path: a list rule, told at its place.
    const std::string pathless = inputFile("pathless.json", "[\n  {\"name\": \"x\"}\n]\n");
    const std::string cutShort = inputFile("cut.json", "[\n  {\"path\": \"/docs\"");
    const std::string missing = inputFolder() + "/missing.json";
    const std::vector<JsonCase> cases = {
        {{"list", "--json"}, 0, Document::List},
        {{"stored", "-j"}, 0, Document::List},
        {{"default", "photo", "--json"}, 0, Document::Entry},
        {{"default", "docs", "--json"}, 1, Document::Answer},
        {{"find", "/docs/reports/2024", "--json"}, 0, Document::Entry},
        {{"find", "/homes/anna", "--json"}, 1, Document::FindAnswer},
        {{"find", "/nosuch/folder", "--json"}, 2, Document::Error},
        {{"find", "docs", "--json"}, 2, Document::Error},
        {{"find", "/docs", "--list", pathless, "--json"}, 2, Document::Error, pathless, 2},
        {{"find", "/docs", "--list", missing, "--json"}, 2, Document::Error, missing},
        {{"find", "/docs", "-l", "-", "-j"}, 2, Document::Error, "standard input", 1, "[1,"},
        {{"apply", added, "--dry-run", "--json"}, 0, Document::ApplyReport},
        {{"apply", cutShort, "--dry-run", "--json"}, 2, Document::Error, cutShort, 2},
        {{"apply", added, pathless, "--json"}, 2, Document::Error, pathless, 2},
        {{"apply", added, "--json"}, 0, Document::ApplyReport},
        {{"check", "--json"}, 0, Document::CheckReport},
        {{"check", "--repair", "--json"}, 0, Document::CheckReport},
        {{"help", "--json"}, 0, Document::Help},
        {{"apply", "--help", "--json"}, 0, Document::Help},
        // Usage errors, wherever --json stands.
        {{"--json"}, 2, Document::Error},
        {{"recover", "--json"}, 2, Document::Error},
        {{"list", "extra", "-j"}, 2, Document::Error},
        {{"--version", "--json"}, 2, Document::Error},
        {{"-x", "list", "--json"}, 2, Document::Error},
        {{"--json", "nosuch"}, 2, Document::Error},
    };
    expectOneDocumentEach(cases);
}

TEST_F(ToolJsonOutputTest, AStoredFileThatDoesNotReadWholeGivesOneDocumentToo)
{
    const std::string conf = testsupport::confPath();
    const std::string newList =
        inputFile("new.json", styled(list({entry("/music/live", false, true, false)})));
    testsupport::writeFile(conf, "[\n  {\"path\": \"/docs/reports\"},\n");
    expectOneDocumentEach({
        {{"list", "--json"}, 1, Document::AsRead},
        {{"stored", "--json"}, 1, Document::AsRead},
        {{"check", "--json"}, 1, Document::CheckReport},
        // The refusal names the stored file and the place of its damage.
        {{"apply", newList, "--json"}, 2, Document::Error, conf, 3},
        {{"apply", newList, "--dry-run", "--json"}, 2, Document::Error, conf, 3},
    });

    // A file that cannot be read at all has no place in it.
    unlink(conf.c_str());
    testsupport::makeDirs(conf);
    expectOneDocumentEach({
        {{"stored", "--json"}, 1, Document::AsRead},
        {{"check", "--json"}, 1, Document::CheckReport},
        {{"apply", newList, "--json"}, 2, Document::Error, conf},
    });
}

// An internal failure has its error document too. Only where an address
// space limit works: not under AddressSanitizer or an emulator.
TEST_F(ToolJsonOutputTest, RunningOutOfMemoryGivesAnErrorDocument)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
#endif
    if (kToolUnderEmulator) {
        GTEST_SKIP() << "the emulator reserves more address space than the limit leaves";
    }
    std::string text = "[";
    // 100,000 entries need far more than 32 MiB once they are parsed.
    for (int i = 0; i < 100000; ++i) {
        text += std::string(i == 0 ? "" : ",") + "{\"path\": \"/docs/f" + std::to_string(i) +
                "\", \"name\": \"f\", \"photo\": true, \"music\": false, \"video\": false, "
                "\"default\": false}";
    }
    const std::string large = inputFile("large.json", text + "]");
    ToolRun run;
    run.addressSpaceLimit = 32ul * 1024 * 1024;
    const Args args = {"apply", large, "--dry-run", "--json"};
    const ToolResult result = runTool(args, run);
    EXPECT_EQ(result.exitStatus, 3) << describe(args, result);
    ASSERT_TRUE(isStrictJson(result.out)) << describe(args, result);
    EXPECT_EQ(parseJson(result.out)["error"]["message"], "out of memory") << describe(args, result);
    EXPECT_EQ(result.err, errorLine("out of memory"));
}

// A document that could not be written is never followed by another: the
// failed write is told once, and the exit status says the command failed.
TEST_F(ToolJsonOutputTest, AFailedWriteIsNotFollowedByAnotherDocument)
{
    const std::vector<Args> commands = {
        {"list", "--json"},                    // a list of its own
        {"default", "docs", "--json"},         // a negative answer
        {"find", "/nosuch/folder", "--json"},  // an error
        {"--json"},                            // a usage error
    };
    for (const auto& [output, reason] :
         {std::pair{ToolRun::Output::DevFull, "No space left on device"},
          std::pair{ToolRun::Output::ClosedPipe, "Broken pipe"}}) {
        ToolRun run;
        run.output = output;
        for (const Args& args : commands) {
            const ToolResult result = runTool(args, run);
            EXPECT_EQ(result.exitStatus, 3) << describe(args, result);
            const std::string failed =
                errorLine(std::string("cannot write standard output: ") + reason);
            const std::size_t first = result.err.find(failed);
            ASSERT_NE(first, std::string::npos) << describe(args, result);
            EXPECT_EQ(result.err.find(failed, first + 1), std::string::npos)
                << describe(args, result);
        }
    }
}

// True when the roff `text` sets `member` in bold on a line of its own
// (".B member" or ".BR member ,"), as the manual names a member.
bool namesMember(const std::string& text, const std::string& member)
{
    for (const char* macro : {"\n.B ", "\n.BR "}) {
        for (const char* after : {"\n", " "}) {
            if (text.find(macro + member + after) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(ToolJsonOutputTest, TheManualNamesTheMembersOfEveryDocument)
{
    const std::string manual = testsupport::readFile(kToolManual);
    const std::size_t start = manual.find("\n.SH JSON OUTPUT\n");
    ASSERT_NE(start, std::string::npos);
    const std::string section = manual.substr(start, manual.find("\n.SH EXIT STATUS\n") - start);
    for (const auto* members : {&kEntryMembers, &kAnswerMembers, &kFindAnswerMembers,
                                &kErrorDocumentMembers, &kErrorMembers, &kHelpMembers}) {
        for (const char* member : *members) {
            EXPECT_TRUE(namesMember(section, member)) << member << "\n" << section;
        }
    }
    // The reports of apply and check are described with the rest of the output.
    for (const auto* members : {&kApplyReportMembers, &kCheckReportMembers, &kStoredFileMembers}) {
        for (const char* member : *members) {
            EXPECT_TRUE(namesMember(manual, member)) << member;
        }
    }
}

}  // namespace
}  // namespace tooltest
