#include "command_line.h"

#include <getopt.h>

#include <cstddef>

namespace indexfolder {

namespace {

enum OptionCode : int { kDryRun = 'n', kJson = 'j', kFallback = 'f', kList = 'l', kHelp = 'h' };

const struct option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, kDryRun},    {"json", no_argument, nullptr, kJson},
    {"fallback", no_argument, nullptr, kFallback}, {"list", required_argument, nullptr, kList},
    {"help", no_argument, nullptr, kHelp},         {nullptr, 0, nullptr, 0},
};
// The leading ":" makes getopt_long report a missing option argument as ':'
// and stay silent, so that every usage error is worded here.
const char kShortOptions[] = ":njfl:h";

struct CommandShape {
    const char* name;
    CommandKind kind;
    std::size_t minArguments;
    std::size_t maxArguments;
    const char* synopsis;
};

const CommandShape kCommands[] = {
    {"list", CommandKind::List, 0, 0, "list"},
    {"stored", CommandKind::Stored, 0, 0, "stored"},
    {"default", CommandKind::Default, 1, 1, "default SHARE [--fallback]"},
    {"find", CommandKind::Find, 1, 1, "find SHARE_PATH [--list FILE]"},
    {"apply", CommandKind::Apply, 1, 2, "apply NEW.json [CHANGED.json] [--dry-run] [--json]"},
};

const CommandShape* commandNamed(const std::string& name)
{
    for (const CommandShape& shape : kCommands) {
        if (name == shape.name) {
            return &shape;
        }
    }
    return nullptr;
}

ParseResult usageError(const std::string& text)
{
    ParseResult result;
    result.error = text;
    return result;
}

// The option as the user spelled it, for messages.
std::string spelled(int optionCode)
{
    for (const struct option& known : kLongOptions) {
        if (known.val == optionCode && known.name != nullptr) {
            return std::string("--") + known.name;
        }
    }
    return std::string("-") + static_cast<char>(optionCode);
}

// getopt_long leaves a long option as it was typed in argv (also one given an
// argument it does not take, "--json=yes"); a short one only in optopt.
std::string unknownOptionText(int shortOption, const std::string& lastArgument)
{
    if (lastArgument.rfind("--", 0) == 0) {
        if (shortOption != 0) {
            return "option '" + spelled(shortOption) + "' takes no argument";
        }
        return "unknown option '" + lastArgument + "'";
    }
    return std::string("unknown option '-") + static_cast<char>(shortOption) + "'";
}

// Options that belong to one command only are refused elsewhere, so that a
// misplaced --dry-run never turns into a real apply of something else.
std::string misplacedOption(const Invocation& invocation)
{
    if (invocation.dryRun && invocation.command != CommandKind::Apply) {
        return spelled(kDryRun) + " goes with apply only";
    }
    if (invocation.fallback && invocation.command != CommandKind::Default) {
        return spelled(kFallback) + " goes with default only";
    }
    if (invocation.hasListFile && invocation.command != CommandKind::Find) {
        return spelled(kList) + " goes with find only";
    }
    return std::string();
}

// Standard input can be read once: at most one of the inputs may be "-".
bool readsStandardInputTwice(const Invocation& invocation)
{
    int readers = invocation.hasListFile && invocation.listFile == "-" ? 1 : 0;
    if (invocation.command == CommandKind::Apply) {
        for (const std::string& argument : invocation.arguments) {
            readers += argument == "-" ? 1 : 0;
        }
    }
    return readers > 1;
}

}  // namespace

ParseResult parseCommandLine(int argc, char* argv[])
{
    Invocation invocation;
    bool help = false;
    optind = 1;
    opterr = 0;
    int code;
    while ((code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        switch (code) {
            case kDryRun: invocation.dryRun = true; break;
            case kJson: invocation.json = true; break;
            case kFallback: invocation.fallback = true; break;
            case kList:
                invocation.hasListFile = true;
                invocation.listFile = optarg;
                break;
            case kHelp: help = true; break;
            case ':': return usageError("option '" + spelled(optopt) + "' needs an argument");
            default: return usageError(unknownOptionText(optopt, argv[optind - 1]));
        }
    }
    if (help) {
        ParseResult result;
        result.ok = true;
        return result;
    }
    if (optind >= argc) {
        return usageError("no command given");
    }
    const CommandShape* shape = commandNamed(argv[optind]);
    if (shape == nullptr) {
        return usageError("unknown command '" + std::string(argv[optind]) + "'");
    }
    invocation.command = shape->kind;
    invocation.arguments.assign(argv + optind + 1, argv + argc);
    const std::size_t count = invocation.arguments.size();
    if (count < shape->minArguments || count > shape->maxArguments) {
        return usageError(std::string("usage: velk-indexfolder ") + shape->synopsis);
    }
    const std::string misplaced = misplacedOption(invocation);
    if (!misplaced.empty()) {
        return usageError(misplaced);
    }
    if (readsStandardInputTwice(invocation)) {
        return usageError("only one input can be read from standard input ('-')");
    }
    ParseResult result;
    result.ok = true;
    result.invocation = invocation;
    return result;
}

}  // namespace indexfolder
