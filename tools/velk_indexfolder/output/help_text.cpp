// SPDX-License-Identifier: MIT
#include "output/help_text.h"

#include <cctype>
#include <cstddef>

#include "velk_build_config.h"

namespace indexfolder {

namespace {

// Builds the help texts as strings and prints nothing itself. The general help and the help of one
// command are both put together from commandTable() and optionTable(), so a row added to a table
// shows up here without a change to this code. optionLine() lays out the option rows of both
// helps, and padded() keeps what follows a name in its column.
constexpr std::size_t kOptionColumn = 22;
constexpr std::size_t kCommandColumn = 33;

// Fixed text that only generalHelp() appends. Nothing ties it to the statuses the commands return,
// so a change to one of those has to be made here by hand too.
const char kExitStatuses[] =
    "Exit status:\n"
    "  0  success; find: an entry covers the folder; check: all is well;\n"
    "     apply: the list was stored and nothing is owed; status: nothing is\n"
    "     owed and no worker runs\n"
    "  1  a negative answer or findings (find: no entry covers the folder;\n"
    "     default: no default entry; check: something to look at; list,\n"
    "     stored: the stored file is damaged or unreadable), or a failed\n"
    "     operation (apply: the list could not be stored, and nothing changed,\n"
    "     also with --force over a stored file that cannot be read; a dry run:\n"
    "     the apply would fail; recover, check --repair: the owed work could\n"
    "     not be finished, or the stored list does not read whole; status:\n"
    "     work is owed and no worker runs, or what is owed cannot be told)\n"
    "  2  a usage error, or an input that is refused (nothing was changed);\n"
    "     find: the folder or its share does not exist, or the path is refused;\n"
    "     apply: the stored file is damaged or unreadable and --force was not\n"
    "     given\n"
    "  3  the command itself failed: its output could not be written, or an\n"
    "     unexpected internal failure (such as running out of memory); apply:\n"
    "     the list was stored but its report could not be written (standard\n"
    "     error says so, and what is owed)\n"
    "  4  apply: the list was stored, and some of its work is still owed; the\n"
    "     next apply or recover does it; status: a worker runs and carries out\n"
    "     what is queued\n";

// At least one space always follows the text, so two columns never run together: with column 33, a
// text of 31 characters gets two spaces, and one of 33 or more gets a single space and pushes the
// rest to the right.
std::string padded(std::string text, std::size_t column)
{
    text.resize(text.size() < column ? column : text.size() + 1, ' ');
    return text;
}

std::string optionLine(const OptionInfo& info)
{
    std::string left = "  ";
    // Four spaces stand in for a missing "-x, ", so that the long names line up with or without a
    // short one.
    left += info.shortName != 0 ? std::string("-") + info.shortName + ", " : "    ";
    left += longForm(info.option);
    if (info.argument != nullptr) {
        left += std::string(" ") + info.argument;
    }
    // An option too wide for the column has its description on the next
    // line, so that every description starts at the same column.
    if (left.size() >= kOptionColumn) {
        // At 21 characters one space still fits before the description; at 22 none would be left.
        left += "\n";
        left.append(kOptionColumn, ' ');
        return left + info.description + "\n";
    }
    return padded(left, kOptionColumn) + info.description + "\n";
}

// "apply NEW.json [CHANGED.json]"
std::string commandWithArguments(const CommandInfo& command)
{
    std::string text = command.name;
    for (const char* argument : command.required) {
        text += std::string(" ") + argument;
    }
    for (const char* argument : command.optional) {
        text += std::string(" [") + argument + "]";
    }
    return text;
}

// "apply NEW.json [CHANGED.json] [OPTIONS]"
std::string synopsis(const CommandInfo& command)
{
    // The options are a set of bits, and zero means that the command names none; commandHelp()
    // lists the help option even then.
    return commandWithArguments(command) + (command.options != 0 ? " [OPTIONS]" : "");
}

}  // namespace

std::string generalHelp()
{
    std::string text =
        "Usage: velk-indexfolder COMMAND [ARGUMENTS] [OPTIONS]\n"
        "Looks at and changes the index folder list of the media indexing service:\n"
        "the folders of the shares whose photos, music and videos are indexed.\n"
        "\n"
        "Commands:\n";
    for (const CommandInfo& command : commandTable()) {
        // "  apply NEW.json [CHANGED.json]" has 31 characters, so two spaces bring its summary to
        // the column. A wider command is not broken over two lines as an option is: its summary
        // just starts further right.
        text +=
            padded("  " + commandWithArguments(command), kCommandColumn) + command.summary + "\n";
    }
    text += "\nOptions:\n";
    for (const OptionInfo& info : optionTable()) {
        text += optionLine(info);
    }
    text +=
        "'velk-indexfolder help COMMAND' tells which options go with COMMAND.\n"
        "\n"
        "NEW.json, CHANGED.json and FILE are JSON arrays of index folder entries;\n"
        "\"-\" reads standard input. Results go to standard output, messages to\n"
        "standard error. With --json, standard output holds one JSON document\n"
        "whatever the outcome: an error or a negative answer has one too.\n"
        "\n";
    return text + kExitStatuses;
}

std::string commandHelp(const CommandInfo& command)
{
    std::string summary = command.summary;
    // The command list prints the summary as the table has it; here it becomes a sentence, with a
    // capital and a period, so the table's text must not end in a period of its own. The cast to
    // unsigned char is needed because toupper() is undefined for negative char values.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::string text = "Usage: velk-indexfolder " + synopsis(command) + "\n" + summary + ".\n\n" +
                       command.details + "\nOptions:\n";
    for (const OptionInfo& info : optionTable()) {
        // Rows keep the order of optionTable(), whatever the command; Help is let through without
        // its bit.
        if ((command.options & bitOf(info.option)) != 0 || info.option == Option::Help) {
            text += optionLine(info);
        }
    }
    text += std::string("\nExample:\n  ") + command.example + "\n";
    return text;
}

std::string versionText()
{
    return std::string("velk-indexfolder ") + VELK_VERSION + "\n";
}

std::string tryHelpText(const std::string& command)
{
    // "apply" gives 'velk-indexfolder help apply', an empty name 'velk-indexfolder --help'.
    const std::string help = command.empty() ? "--help" : "help " + command;
    return "Try 'velk-indexfolder " + help + "' for more information.\n";
}

}  // namespace indexfolder
