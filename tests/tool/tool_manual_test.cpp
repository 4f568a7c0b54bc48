// SPDX-License-Identifier: MIT
// The manual: roff that groff renders without a warning, that names every
// command, option and exit status the command's own help names, and whose
// table of exit statuses is the one the command gives, case by case.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "support/lock_holder.h"
#include "support/test_support.h"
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
    ASSERT_EQ(commands.size(), 9u) << help;
    ASSERT_EQ(options.size(), 11u) << help;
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

// The manual as installed names the release that --version names: the
// build writes it in.
TEST_F(ToolManualTest, TheManualNamesTheReleaseThatVersionNames)
{
    const ToolResult version = runTool({"--version"});
    ASSERT_EQ(version.exitStatus, 0) << version.err;
    const std::string prefix = "velk-indexfolder ";
    ASSERT_EQ(version.out.rfind(prefix, 0), 0u) << version.out;
    const std::string release =
        version.out.substr(prefix.size(), version.out.find('\n') - prefix.size());
    ASSERT_TRUE(std::regex_match(release, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << release;
    const std::string title = testsupport::readFile(kToolManual).substr(0, 80);
    EXPECT_EQ(
        title.substr(0, title.find('\n')),
        ".TH VELK-INDEXFOLDER 1 \"2026\" \"VELKIndexUtils " + release + "\" \"User Commands\"");
    const ToolResult rendered = renderManual({});
    EXPECT_NE(rendered.out.find("VELKIndexUtils " + release), std::string::npos);
}

// The manual's list of message forms: each line the command writes on
// standard error is of one of them, and each of them is met.
TEST_F(ToolManualTest, TheManualListsEveryFormOfMessage)
{
    const std::string source = testsupport::readFile(kToolManual);
    const std::size_t block = source.find(".nf\n", source.find("in four forms:"));
    ASSERT_NE(block, std::string::npos);
    std::istringstream lines(source.substr(block + 4, source.find(".fi\n", block) - block - 4));
    // The fixed head of a form or of a line: up to its word of kind
    // ("error:"), up to "indexutils:" for the library's lines, else the
    // program's name.
    const auto headOf = [](const std::string& line) {
        std::smatch match;
        std::regex_search(line, match,
                          std::regex("^velk-indexfolder: (error: |warning: |indexutils:)?"));
        return match.str();
    };
    std::set<std::string> forms;
    for (std::string line; std::getline(lines, line);) {
        const std::string head = headOf(std::regex_replace(line, std::regex("\\\\-"), "-"));
        ASSERT_FALSE(head.empty()) << line;
        forms.insert(head);
    }

    // Commands that between them write every kind of line.
    testsupport::writeFile(testsupport::confPath() + ".owed", "not a queue\n");
    const std::string file = inputFile("new.json", styled(list({})));
    ASSERT_EQ(unlink(testsupport::shareDBPath().c_str()), 0);
    std::set<std::string> met;
    for (const Args& args :
         {Args{"apply", inputFolder() + "/missing.json"}, Args{"apply", file, "--dry-run"},
          Args{"find", "/homes/anna"}, Args{"default", "photo"}}) {
        const ToolResult result = runTool(args);
        std::istringstream err(result.err);
        for (std::string line; std::getline(err, line);) {
            const std::string head = headOf(line);
            EXPECT_EQ(forms.count(head), 1u) << line << "\n" << describe(args, result);
            met.insert(head);
        }
    }
    EXPECT_EQ(met, forms);
}

// The text of each status of a list of exit statuses: a line that `tagged`
// matches starts one (the status, then its text in the last group), lines
// that `more` matches go on with it, and the list ends at a line that does
// not start with a space. Runs of white space are made single spaces.
std::map<int, std::string> statusTexts(const std::string& list, const std::regex& tagged,
                                       const std::regex& more)
{
    std::istringstream lines(list);
    std::map<int, std::string> statuses;
    int current = -1;
    std::string line;
    std::smatch match;
    while (std::getline(lines, line) && (line.empty() || line[0] == ' ')) {
        if (std::regex_match(line, match, tagged)) {
            current = std::stoi(match[1]);
            statuses[current] = match[match.size() - 1];
        } else if (current >= 0 && std::regex_match(line, match, more)) {
            statuses[current] += " " + match[1].str();
        } else if (!line.empty()) {
            current = -1;  // a paragraph after the table
        }
    }
    for (auto& [status, text] : statuses) {
        text = std::regex_replace(text, std::regex("\\s+"), " ");
    }
    return statuses;
}

// The text of each exit status that the rendered manual's EXIT STATUS
// section documents.
std::map<int, std::string> documentedExitStatuses()
{
    // One paragraph a line: no line is broken, so no word is hyphenated.
    const ToolResult rendered = renderManual({"-rLL=4000n"});
    EXPECT_EQ(rendered.exitStatus, 0) << rendered.err;
    const std::size_t section = rendered.out.find("\nEXIT STATUS\n");
    if (section == std::string::npos) {
        ADD_FAILURE() << "no EXIT STATUS section in\n" << rendered.out;
        return {};
    }
    return statusTexts(rendered.out.substr(section + 13), std::regex("^ {7}([0-9]+)(  +(.*))?$"),
                       std::regex("^ {8,}(.*)$"));
}

const std::map<int, std::string>& manualExitStatuses()
{
    static const std::map<int, std::string> statuses = documentedExitStatuses();
    return statuses;
}

// The text of each exit status in the status list of the general help.
std::map<int, std::string> helpExitStatuses()
{
    const std::string help = runTool({"--help"}).out;
    const std::size_t list = help.find("\nExit status:\n");
    if (list == std::string::npos) {
        ADD_FAILURE() << "no exit status list in\n" << help;
        return {};
    }
    return statusTexts(help.substr(list + 14), std::regex("^  ([0-9])  (.*)$"),
                       std::regex("^ {5}(.*)$"));
}

// The one status of `statuses` whose text holds `phrase`, or -1 when none
// or several do.
int statusDocumenting(const std::map<int, std::string>& statuses, const std::string& phrase)
{
    int found = -1;
    for (const auto& [status, text] : statuses) {
        if (text.find(phrase) != std::string::npos) {
            if (found >= 0) {
                return -1;
            }
            found = status;
        }
    }
    return found;
}

class ToolExitStatusTest;
using Prepare = void (*)(ToolExitStatusTest&, ToolRun&);

// One outcome of one command: the words of the manual that document it, what
// to lay out on the test device first (nullptr: nothing), and the command
// line, where "NEW", "EMPTY" and "BROKEN" stand for input files written when
// the case runs.
struct StatusCase {
    const char* name;
    const char* manualPhrase;
    Prepare prepare;
    Args args;
    // The words of the general help's status list that document it, or
    // nullptr where the help does not go into it.
    const char* helpPhrase;
};

// gtest names a failing case by this.
void PrintTo(const StatusCase& statusCase, std::ostream* out)
{
    *out << statusCase.name;
}

class ToolExitStatusTest : public ToolDeviceTest, public ::testing::WithParamInterface<StatusCase> {
public:
    using ToolDeviceTest::setShareStatus;
    using ToolDeviceTest::storeList;

    // Another process holding the worker role while the case runs.
    std::unique_ptr<testsupport::LockHolder> roleHolder;

protected:
    void TearDown() override
    {
        roleHolder.reset();
        ToolDeviceTest::TearDown();
    }
};

std::string inputArgument(const std::string& word)
{
    if (word == "NEW") {
        return inputFile("new.json", styled(list({entry("/docs/reports", true, false, true)})));
    }
    if (word == "EMPTY") {
        return inputFile("empty.json", "[]");
    }
    if (word == "BROKEN") {
        return inputFile("broken.json", "[{\"path\": \"/docs/reports/\"},]");
    }
    return word;
}

void storeReports(ToolExitStatusTest& test, ToolRun&)
{
    test.storeList(list({entry("/docs/reports", true, false, false)}));
}

void storeReportsWithTheBitOfDocsClear(ToolExitStatusTest& test, ToolRun& run)
{
    storeReports(test, run);
    test.setShareStatus("docs", 0x01);
}

void cutTheStoredListShort(ToolExitStatusTest&, ToolRun&)
{
    testsupport::writeFile(testsupport::confPath(), "[{\"path\": \"/docs/reports\", \"photo\": tr");
}

void makeTheStoredListUnreadable(ToolExitStatusTest&, ToolRun&)
{
    testsupport::makeDirs(testsupport::confPath());
}

// The configuration folder readable but not writable by the user the
// command runs as.
void runAsAUserWhoCannotStore(ToolExitStatusTest& test, ToolRun& run)
{
    storeReports(test, run);
    chmod(testsupport::confDir().c_str(), canRunAsOtherUser() ? 0755 : 0555);
    run.asOtherUser = true;
}

// Stored: /docs/reports; the apply of /music/live is killed by the indexer
// at its second run, so its work stays owed.
void interruptAnApply(ToolExitStatusTest& test, ToolRun& run)
{
    storeReports(test, run);
    installIndexerThatKillsItsCallerAtRun(2);
    const std::string file =
        inputFile("owed.json", styled(list({entry("/music/live", false, true, false)})));
    const ToolResult killed = runTool({"apply", file});
    ASSERT_EQ(killed.signal, SIGKILL) << describe({"apply", file}, killed);
    testsupport::installRecordingIndexer();
}

void interruptAnApplyAndLoseTheShareDatabase(ToolExitStatusTest& test, ToolRun& run)
{
    interruptAnApply(test, run);
    unlink(testsupport::shareDBPath().c_str());
}

void holdTheWorkerRole(ToolExitStatusTest& test, ToolRun&)
{
    test.roleHolder =
        std::make_unique<testsupport::LockHolder>(testsupport::confPath() + ".apply.lock");
}

void garbleTheQueue(ToolExitStatusTest&, ToolRun&)
{
    testsupport::writeFile(testsupport::confPath() + ".owed", "not a queue\n");
}

void writeToAFullDisk(ToolExitStatusTest&, ToolRun& run)
{
    run.output = ToolRun::Output::DevFull;
}

void writeToAClosedPipe(ToolExitStatusTest&, ToolRun& run)
{
    run.output = ToolRun::Output::ClosedPipe;
}

// An indexer whose "-A" runs fail: each pair stays owed.
void installAnIndexerThatFails(ToolExitStatusTest&, ToolRun&)
{
    const std::string log = testsupport::indexerLogPath();
    testsupport::writeFile(testsupport::indexerToolPath(),
                           "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log + "'\n[ \"$1\" != -A ]\n");
    chmod(testsupport::indexerToolPath().c_str(), 0755);
}

const StatusCase kStatusCases[] = {
    {"ListSucceeds", "Success", nullptr, {"list"}, nullptr},
    {"VersionSucceeds", "Success", nullptr, {"--version"}, nullptr},
    {"FindCovered",
     "find: an entry covers the folder",
     storeReports,
     {"find", "/docs/reports/2024/q1"},
     "find: an entry covers the folder"},
    {"CheckAllWell", "check: all is well", nullptr, {"check"}, "check: all is well"},
    {"ApplyStoredNothingOwed",
     "apply: the list was stored (or the file removed) and nothing is owed",
     nullptr,
     {"apply", "NEW"},
     "apply: the list was stored and nothing is owed"},
    {"ApplyEmptyListRemovesTheFile",
     "apply: the list was stored (or the file removed)",
     storeReports,
     {"apply", "EMPTY"},
     nullptr},
    {"DryRunWouldSucceed",
     "a dry run: the apply would succeed",
     nullptr,
     {"apply", "NEW", "--dry-run"},
     nullptr},
    {"RecoverNothingOwed", "recover: nothing is owed any more", nullptr, {"recover"}, nullptr},
    {"RecoverFinishesOwedWork",
     "recover: nothing is owed any more",
     interruptAnApply,
     {"recover"},
     nullptr},

    {"FindNotCovered",
     "find: no entry covers the folder",
     nullptr,
     {"find", "/homes/anna"},
     "find: no entry covers the folder"},
    {"DefaultWithoutEntry",
     "default: no default entry",
     nullptr,
     {"default", "docs"},
     "default: no default entry"},
    {"CheckFindsAShareBit",
     "check: something to look at",
     storeReportsWithTheBitOfDocsClear,
     {"check"},
     "check: something to look at"},
    {"StoredDamaged",
     "stored: the stored file is damaged or unreadable",
     cutTheStoredListShort,
     {"stored"},
     "stored: the stored file is damaged or unreadable)"},
    {"ListUnreadable",
     "stored: the stored file is damaged or unreadable",
     makeTheStoredListUnreadable,
     {"list"},
     "stored: the stored file is damaged or unreadable)"},
    {"ApplyNotStored",
     "apply: the list could not be stored and nothing else was done",
     runAsAUserWhoCannotStore,
     {"apply", "NEW"},
     "apply: the list could not be stored"},
    {"ForceOverUnreadableList",
     "also with --force over a stored file that cannot be read",
     makeTheStoredListUnreadable,
     {"apply", "NEW", "--force"},
     "also with --force over a stored file that cannot be read"},
    {"DryRunWouldFail",
     "a dry run: the apply would fail",
     runAsAUserWhoCannotStore,
     {"apply", "NEW", "--dry-run"},
     "a dry run: the apply would fail"},
    {"RecoverCannotFinish",
     "check --repair: the owed work could not be finished",
     interruptAnApplyAndLoseTheShareDatabase,
     {"recover"},
     "recover, check --repair: the owed work could not be finished"},
    {"StatusIdle",
     "status: nothing is owed and no worker runs",
     nullptr,
     {"status"},
     "status: nothing is owed and no worker runs"},
    {"StatusOwedWithNoWorker",
     "status: work is owed and no worker runs",
     interruptAnApply,
     {"status"},
     "status: work is owed and no worker runs"},
    {"StatusCannotTell",
     "or what is owed cannot be told",
     garbleTheQueue,
     {"status"},
     "or what is owed cannot be told"},
    {"StatusWorkerRuns",
     "status: a worker runs and carries out what is queued",
     holdTheWorkerRole,
     {"status"},
     "status: a worker runs and carries out what is queued"},
    {"RecoverOverDamagedList",
     "the stored list does not read whole and no share bit was changed",
     cutTheStoredListShort,
     {"recover"},
     "or the stored list does not read whole"},
    {"RepairOverDamagedList",
     "the stored list does not read whole and no share bit was changed",
     cutTheStoredListShort,
     {"check", "--repair"},
     "or the stored list does not read whole"},

    {"UnknownOption", "A usage error", nullptr, {"list", "--no-such-option"}, "a usage error"},
    {"OptionWithoutEffect", "A usage error", nullptr, {"stored", "--dry-run"}, "a usage error"},
    {"InputRefused",
     "an input that is refused",
     nullptr,
     {"apply", "BROKEN"},
     "an input that is refused"},
    {"FindFolderMissing",
     "find: the folder or its share does not exist",
     nullptr,
     {"find", "/docs/nothere"},
     "find: the folder or its share does not exist"},
    {"FindShareMissing",
     "find: the folder or its share does not exist",
     nullptr,
     {"find", "/nosuchshare/x"},
     "find: the folder or its share does not exist"},
    {"FindPathRefused",
     "or the path is refused",
     nullptr,
     {"find", "/docs/../photo"},
     "or the path is refused"},
    {"ApplyOverDamagedList",
     "apply: the stored file is damaged or unreadable and --force was not given",
     cutTheStoredListShort,
     {"apply", "NEW"},
     "apply: the stored file is damaged or unreadable and --force was not given"},
    {"DryRunOverUnreadableList",
     "apply: the stored file is damaged or unreadable and --force was not given",
     makeTheStoredListUnreadable,
     {"apply", "NEW", "--dry-run"},
     "apply: the stored file is damaged or unreadable and --force was not given"},

    {"OutputCannotBeWritten",
     "its output could not be written",
     writeToAFullDisk,
     {"list"},
     "its output could not be written"},
    {"ApplyReportCannotBeWritten",
     "when the report cannot be written after the list was stored",
     writeToAClosedPipe,
     {"apply", "NEW"},
     "apply: the list was stored but its report could not be written"},

    {"ApplyStoredWorkOwed",
     "apply: the list was stored, and some of its work",
     installAnIndexerThatFails,
     {"apply", "NEW"},
     "apply: the list was stored, and some of its work is still owed"},
};

TEST_P(ToolExitStatusTest, TheCommandExitsWithTheStatusTheManualDocuments)
{
    const StatusCase& statusCase = GetParam();
    const int documented = statusDocumenting(manualExitStatuses(), statusCase.manualPhrase);
    ASSERT_GE(documented, 0) << "the EXIT STATUS section of the manual documents \""
                             << statusCase.manualPhrase << "\" under no status or several";
    ToolRun run;
    if (statusCase.prepare != nullptr) {
        statusCase.prepare(*this, run);
        ASSERT_FALSE(HasFatalFailure());
    }
    Args args;
    for (const std::string& word : statusCase.args) {
        args.push_back(inputArgument(word));
    }
    const ToolResult result = runTool(args, run);
    EXPECT_EQ(result.exitStatus, documented) << describe(args, result);
    if (statusCase.helpPhrase != nullptr) {
        EXPECT_EQ(statusDocumenting(helpExitStatuses(), statusCase.helpPhrase), result.exitStatus)
            << "the status list of the general help documents \"" << statusCase.helpPhrase
            << "\" under no status, several or another one";
    }
}

INSTANTIATE_TEST_SUITE_P(ManualTable, ToolExitStatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             return std::string(info.param.name);
                         });

// A status that the manual documents and that no case above brings about
// would go unchecked.
TEST(ToolManualStatusesTest, EveryDocumentedStatusHasACase)
{
    std::set<int> checked;
    for (const StatusCase& statusCase : kStatusCases) {
        checked.insert(statusDocumenting(manualExitStatuses(), statusCase.manualPhrase));
    }
    ASSERT_FALSE(manualExitStatuses().empty());
    for (const auto& [status, text] : manualExitStatuses()) {
        EXPECT_EQ(checked.count(status), 1u) << status << ": " << text;
    }
}

}  // namespace
}  // namespace tooltest
