// SPDX-License-Identifier: MIT
#include "input/command_line.h"

#include <cstddef>
#include <string_view>

namespace indexfolder {

namespace {

// Turns argv into a ParseResult. The scanner sorts the words into options and operands; parse then
// takes the first operand as the command and checks the rest against the option and command
// tables. A usage error travels as an exception, UsageError until the command is known and
// CommandUsageError from there on, and parseCommandLine turns both into text. An error loses the
// half-filled Invocation, so the words are then walked a second time just to learn whether JSON
// was asked for.
struct UsageError {
    std::string text;
};

// A usage error that came up once the command was known.
struct CommandUsageError {
    std::string text;
    std::string command;
};

const OptionInfo* optionWithLongName(std::string_view name)
{
    for (const OptionInfo& info : optionTable()) {
        if (name == info.longName) {
            return &info;
        }
    }
    return nullptr;
}

const OptionInfo* optionWithShortName(char name)
{
    for (const OptionInfo& info : optionTable()) {
        // A shortName of 0 marks an option without a short form, which must match no letter.
        if (info.shortName != 0 && name == info.shortName) {
            return &info;
        }
    }
    return nullptr;
}

std::string quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// Reads the words of the command line one after the other.
class Scanner {
public:
    Scanner(int argc, char* argv[]) : argc_(argc), argv_(argv) {}

    Invocation scan(std::vector<std::string>& operands)
    {
        Invocation invocation;
        bool optionsEnded = false;
        // No step in the loop head: next_ moves here and in nextWordFor, so a word taken as an
        // option's argument is not scanned again as an option or operand.
        for (next_ = 1; next_ < argc_;) {
            const std::string_view word = argv_[next_++];
            // Only the first "--" is dropped; a second one is an operand like any word after it.
            if (!optionsEnded && word == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && word.substr(0, 2) == "--") {
                takeLongOption(word, invocation);
            } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
                takeShortOptions(word, invocation);
            } else {
                operands.emplace_back(word);
            }
        }
        return invocation;
    }

private:
    void takeLongOption(std::string_view word, Invocation& invocation)
    {
        // Without '=', equals is npos and npos - 2 still reaches past the end, so the name is the
        // whole rest. "--list=a=b" splits at the first '=' into "list" and "a=b".
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(2, equals - 2);
        const OptionInfo* info = optionWithLongName(name);
        if (info == nullptr) {
            throw UsageError{"unknown option " + quoted(word.substr(0, equals))};
        }
        if (info->argument == nullptr && equals != std::string_view::npos) {
            throw UsageError{"option " + quoted(longForm(info->option)) + " takes no argument"};
        }
        std::string argument;
        if (info->argument != nullptr) {
            // "--list=" gives an empty argument and leaves the next word alone; only a missing '='
            // takes that word.
            argument = equals != std::string_view::npos
                           ? std::string(word.substr(equals + 1))
                           : nextWordFor(longForm(info->option), *info);
        }
        set(*info, argument, invocation);
    }

    // "-jn", "-lFILE", "-l FILE".
    void takeShortOptions(std::string_view word, Invocation& invocation)
    {
        for (std::size_t at = 1; at < word.size(); ++at) {
            const OptionInfo* info = optionWithShortName(word[at]);
            const std::string spelled = std::string("-") + word[at];
            if (info == nullptr) {
                throw UsageError{"unknown option " + quoted(spelled) +
                                 (word.size() > 2 ? " in " + quoted(word) : std::string())};
            }
            if (info->argument == nullptr) {
                set(*info, std::string(), invocation);
                continue;
            }
            // An option with an argument ends the cluster: "-jlFILE" sets j and gives l "FILE",
            // while "-lj" names a file "j" and does not ask for JSON.
            const std::string_view rest = word.substr(at + 1);
            set(*info, rest.empty() ? nextWordFor(spelled, *info) : std::string(rest), invocation);
            return;
        }
    }

    // Takes the next word whatever it looks like, even "--" or one that begins with '-', so "-l -"
    // works.
    std::string nextWordFor(const std::string& spelled, const OptionInfo& info)
    {
        if (next_ >= argc_) {
            throw UsageError{"option " + quoted(spelled) + " needs an argument (" + info.argument +
                             ")"};
        }
        return argv_[next_++];
    }

    static void set(const OptionInfo& info, const std::string& argument, Invocation& invocation)
    {
        // The mask holds one bit per option whatever its spelling, so "-j --json" is refused as
        // given twice.
        if (invocation.has(info.option)) {
            throw UsageError{"option " + quoted(longForm(info.option)) + " is given twice"};
        }
        invocation.options |= bitOf(info.option);
        if (info.option == Option::ListFile) {
            invocation.listFile = argument;
        }
        if (info.option == Option::MaxInputBytes &&
            !readInputLimit(argument, invocation.maxInputBytes)) {
            throw UsageError{"option " + quoted(longForm(info.option)) +
                             " takes a number of bytes, not " + quoted(argument)};
        }
    }

    int argc_;
    char** argv_;
    // Index of the first word not yet taken.
    int next_ = 1;
};

// "goes with apply only", or "does not go with recover".
void checkOptionsFit(const Invocation& invocation, const CommandInfo& command)
{
    // Reports the first misfit in table order, not in the order of the command line.
    for (const OptionInfo& info : optionTable()) {
        if (!invocation.has(info.option) || (command.options & bitOf(info.option)) != 0) {
            continue;
        }
        std::vector<const char*> users;
        for (const CommandInfo& other : commandTable()) {
            if ((other.options & bitOf(info.option)) != 0) {
                users.push_back(other.name);
            }
        }
        const std::string option = "option " + quoted(longForm(info.option));
        if (users.size() == 1) {
            throw UsageError{option + " goes with " + users.front() + " only"};
        }
        throw UsageError{option + " does not go with " + command.name};
    }
    // Comes after the loop, so both options are known to fit the command by now.
    if (invocation.has(Option::Json) && invocation.has(Option::Quiet)) {
        throw UsageError{"options '--json' and '--quiet' exclude each other"};
    }
}

void checkArgumentCount(const Invocation& invocation, const CommandInfo& command)
{
    const std::size_t given = invocation.arguments.size();
    if (given < command.required.size()) {
        // Arguments fill the required places in order, so the count given is the index of the
        // first one missing: with one of two given, required[1] is named.
        throw UsageError{std::string("missing ") + command.required[given]};
    }
    const std::size_t most = command.required.size() + command.optional.size();
    if (given > most) {
        // With two required and one optional argument, most is 3 and arguments[3], the fourth, is
        // the one quoted.
        throw UsageError{"too many arguments: " + quoted(invocation.arguments[most])};
    }
}

// Standard input can be read once: at most one of the inputs may be "-".
void checkStandardInputReadOnce(const Invocation& invocation)
{
    int readers = invocation.has(Option::ListFile) && invocation.listFile == "-" ? 1 : 0;
    // Arguments are counted for apply alone; with other commands only the list file is looked at
    // here.
    if (invocation.command == CommandKind::Apply) {
        for (const std::string& argument : invocation.arguments) {
            readers += argument == "-" ? 1 : 0;
        }
    }
    if (readers > 1) {
        throw UsageError{"only one input can be read from standard input ('-')"};
    }
}

const CommandInfo& knownCommand(const std::string& name)
{
    const CommandInfo* command = commandNamed(name);
    if (command == nullptr) {
        throw UsageError{"unknown command " + quoted(name)};
    }
    return *command;
}

// Whether --json (or -j in a cluster) stands among the options, read past
// any usage error: the error is then told as JSON too.
bool jsonOnLine(int argc, char* argv[])
{
    for (int next = 1; next < argc; ++next) {
        const std::string_view word = argv[next];
        if (word == "--") {
            return false;
        }
        if (word == "--json") {
            return true;
        }
        if (word == "--list") {
            ++next;  // its argument
            continue;
        }
        if (word.substr(0, 2) == "--" || word.size() < 2 || word[0] != '-') {
            continue;
        }
        for (std::size_t at = 1; at < word.size(); ++at) {
            const OptionInfo* info = optionWithShortName(word[at]);
            if (info == nullptr) {
                // The scan fails at an unknown letter too, so what follows it does not count:
                // "-jx" asks for JSON, "-xj" does not.
                break;
            }
            if (info->option == Option::Json) {
                return true;
            }
            if (info->argument != nullptr) {
                // As the last letter, the option has its argument in the next word, which is
                // skipped: in "-l -j" the "-j" is a file name. Otherwise the rest of the cluster
                // is the argument.
                next += at + 1 == word.size() ? 1 : 0;
                break;
            }
        }
    }
    return false;
}

Invocation parse(int argc, char* argv[])
{
    std::vector<std::string> operands;
    Invocation invocation = Scanner(argc, argv).scan(operands);
    if (invocation.has(Option::Version)) {
        // Comparing the whole mask refuses every other option beside --version, --help included.
        if (invocation.options != bitOf(Option::Version) || !operands.empty()) {
            throw UsageError{"option '--version' goes alone"};
        }
        return invocation;
    }
    if (operands.empty()) {
        if (!invocation.has(Option::Help)) {
            throw UsageError{"no command given"};
        }
        // Help with no operand keeps the default command, Help, and an empty argument list.
        return invocation;
    }
    const CommandInfo& command = knownCommand(operands.front());
    invocation.command = command.kind;
    invocation.arguments.assign(operands.begin() + 1, operands.end());
    // Returns before the checks below, so options that do not fit or missing arguments do not keep
    // the user from the help. Errors of the scan itself and an unknown command still win.
    if (invocation.has(Option::Help)) {
        // "apply --help" is "help apply", whatever else stands there.
        invocation.command = CommandKind::Help;
        invocation.arguments = {command.name};
        return invocation;
    }
    try {
        checkOptionsFit(invocation, command);
        checkArgumentCount(invocation, command);
        if (command.kind == CommandKind::Help && !invocation.arguments.empty()) {
            // Called only for its throw, when "help NAME" names no command.
            knownCommand(invocation.arguments.front());
        }
        checkStandardInputReadOnce(invocation);
    } catch (const UsageError& error) {
        // Thrown anew with the command's name, so the caller can tell which command the error
        // belongs to.
        throw CommandUsageError{error.text, command.name};
    }
    return invocation;
}

}  // namespace

ParseResult parseCommandLine(int argc, char* argv[])
{
    ParseResult result;
    try {
        // When parse throws, nothing is assigned: the invocation keeps its defaults and ok stays
        // false.
        result.invocation = parse(argc, argv);
        result.ok = true;
    } catch (const UsageError& error) {
        result.error = error.text;
    } catch (const CommandUsageError& error) {
        result.error = error.text;
        result.command = error.command;
    }
    result.json = !result.ok && jsonOnLine(argc, argv);
    return result;
}

}  // namespace indexfolder
