// SPDX-License-Identifier: MIT
// The commands and options of velk-indexfolder: names, arguments, which
// options go with which command, and the words of their help. The command
// line parser and the help text both read this table.
#ifndef VELK_INDEXFOLDER_COMMAND_TABLE_H
#define VELK_INDEXFOLDER_COMMAND_TABLE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace indexfolder {

enum class CommandKind { List, Stored, Default, Find, Apply, Check, Recover, Status, Help };

enum class Option {
    Json,
    Quiet,
    DryRun,
    Force,
    Fallback,
    ListFile,
    MaxInputBytes,
    Repair,
    Watch,
    Help,
    Version
};

// A set of options, as a bit per Option.
using OptionMask = unsigned;
constexpr OptionMask bitOf(Option option)
{
    return 1u << static_cast<unsigned>(option);
}

struct OptionInfo {
    Option option;
    const char* longName;     // without "--"
    char shortName;           // 0: none
    const char* argument;     // the name of its argument, or nullptr
    const char* description;  // one line of help
};

struct CommandInfo {
    CommandKind kind;
    const char* name;
    std::vector<const char*> required;  // the names of the arguments, in order
    std::vector<const char*> optional;  // after the required ones
    OptionMask options;                 // the options that have an effect with it
    const char* summary;                // one line
    const char* details;                // what a person needs to use it
    const char* example;
};

const std::vector<OptionInfo>& optionTable();
const std::vector<CommandInfo>& commandTable();

const CommandInfo* commandNamed(std::string_view name);
const OptionInfo& optionOf(Option option);

// "--json", as the user spells the long form.
std::string longForm(Option option);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_COMMAND_TABLE_H
