// SPDX-License-Identifier: MIT
#include "command_table.h"

#include <stdexcept>

namespace indexfolder {

namespace {

// Keeps the commands and options as two constant tables and offers lookups over them. The help
// text walks both tables from top to bottom, so the order of the rows is the order of the printed
// lines. A word typed by the user becomes a command row through commandNamed, and an Option value
// becomes its row through optionOf, on which longForm builds. Each table is built on its first use
// and never changed afterwards, so the pointers and references handed out stay good for the rest
// of the run. The mask in a command row states which options go with that command.
constexpr OptionMask kJson = bitOf(Option::Json);
// These two bits recur in the rows below. With Json at position 0 and Quiet at position 1 of the
// enum they are 1 and 2, so find, which adds ListFile (32) and MaxInputBytes (64), has the mask
// 99.
constexpr OptionMask kQuiet = bitOf(Option::Quiet);

}  // namespace

const std::vector<OptionInfo>& optionTable()
{
    static const std::vector<OptionInfo> options = {
        {Option::Json, "json", 'j', nullptr, "print JSON instead of text"},
        {Option::Quiet, "quiet", 'q', nullptr, "print nothing but errors"},
        {Option::DryRun, "dry-run", 'n', nullptr,
         "change nothing; print the plan with the indexer runs"},
        {Option::Force, "force", 0, nullptr,
         "apply over a damaged stored list (not an unreadable one)"},
        {Option::Fallback, "fallback", 'f', nullptr,
         "give /SHARE when the service link leads into no share"},
        {Option::ListFile, "list", 'l', "FILE", "search the list in FILE, not the effective list"},
        {Option::MaxInputBytes, "max-input-bytes", 0, "BYTES",
         "read inputs of up to BYTES bytes (default 16 MiB)"},
        {Option::Repair, "repair", 0, nullptr,
         "first finish owed work, bring the share bits in step"},
        {Option::Watch, "watch", 'w', nullptr, "redraw on the terminal until no worker runs"},
        {Option::Help, "help", 'h', nullptr, "print the help of the command"},
        {Option::Version, "version", 0, nullptr, "print the version of velk-indexfolder"},
    };
    return options;
}

const std::vector<CommandInfo>& commandTable()
{
    static const std::vector<CommandInfo> commands = {
        {CommandKind::List,
         "list",
         {},
         {},
         kJson,
         "print the effective list",
         "Prints the list the indexing service works with: the default entries of\n"
         "the media shares photo, music and video whose service links lead into a\n"
         "share, carrying the media types stored for them, then the stored entries\n"
         "that are not default entries. Exit status 1 when the stored file is damaged\n"
         "or unreadable (what the library reads from it is printed all the same).\n",
         "velk-indexfolder list"},
        {CommandKind::Stored,
         "stored",
         {},
         {},
         kJson,
         "print the list stored in the configuration file",
         "Prints the stored list as the library reads it, without default entries\n"
         "that the file does not hold. With --json the output is a list that apply\n"
         "takes back. Exit status 1 when the stored file is damaged or unreadable.\n",
         "velk-indexfolder stored --json > index-folders.json"},
        {CommandKind::Default,
         "default",
         {"SHARE"},
         {},
         kJson | bitOf(Option::Fallback),
         "print the default entry of a media share",
         "Prints the default entry of the media share SHARE (photo, music or video,\n"
         "in any letter case), derived from its service link. Exit status 1 when\n"
         "there is none.\n",
         "velk-indexfolder default photo"},
        {CommandKind::Find,
         "find",
         {"SHARE_PATH"},
         {},
         kJson | kQuiet | bitOf(Option::ListFile) | bitOf(Option::MaxInputBytes),
         "print the entry that covers a folder",
         "Prints the entry that covers the folder SHARE_PATH, a share path such as\n"
         "/photo/2024/trip: the deepest entry whose path is SHARE_PATH or one of its\n"
         "parent folders, in the effective list or in FILE. Exit status 0 when an\n"
         "entry covers it, 1 when none does, 2 when the folder or its share does\n"
         "not exist or the path is refused.\n",
         "velk-indexfolder find /photo/2024/trip"},
        {CommandKind::Apply,
         "apply",
         {"NEW.json"},
         {"CHANGED.json"},
         kJson | kQuiet | bitOf(Option::DryRun) | bitOf(Option::Force) |
             bitOf(Option::MaxInputBytes),
         "store a new list and apply it",
         "Stores the list in NEW.json and applies it: wakes the indexing daemon and\n"
         "the media server, has the indexer tool reindex every deleted, added and\n"
         "updated folder, and brings the shares' index folder bits in step with the\n"
         "list. Every changed folder, deleted ones included, gets a run with -D and\n"
         "then one with -A: that pair is how a folder is reindexed.\n"
         "CHANGED.json holds the entries that were added or edited, each also in\n"
         "NEW.json; without it they are the entries of NEW.json that neither the\n"
         "stored nor the effective list holds exactly as given.\n"
         "Prints the entries set aside and why, those kept stored while their volume\n"
         "is offline, the added, deleted and updated ones, what became of the\n"
         "configuration file and of the share bits, the steps carried out in order\n"
         "(each owed by an earlier apply or this apply's own), the steps still owed\n"
         "and the indexer runs. Refuses to apply over a damaged or unreadable stored\n"
         "list (exit status 2); with --force it applies over a damaged one, but the\n"
         "library refuses one it cannot read (exit status 1).\n"
         "On a terminal, standard error shows each step as it starts, on one line\n"
         "that is redrawn (step K of N, the folder and its run, seconds so far);\n"
         "nothing with --quiet or when standard error is not a terminal.\n"
         "Exit status 0 when the list was stored and nothing is owed; 4 when it was\n"
         "stored and some work is still owed (the next apply or recover does it);\n"
         "1 when it could not be stored (nothing else was done) or, for a dry run,\n"
         "when the apply would fail; 3 when the list was stored but the report\n"
         "could not be written (standard error says what is owed).\n",
         "velk-indexfolder apply new.json --dry-run"},
        {CommandKind::Check,
         "check",
         {},
         {},
         kJson | kQuiet | bitOf(Option::Repair),
         "look at the device's index folder state",
         "Reports the stored file's health; stored entries whose folder is missing,\n"
         "on an offline volume, refused or outside the shares; paths stored twice;\n"
         "entries inside another entry's folder; stored default entries that match\n"
         "no default entry; shares whose index folder bit disagrees with the stored\n"
         "list; an apply running now (its pid and step), told apart from an\n"
         "interrupted apply that still owes work; leftover temporary files; records\n"
         "of owed work moved aside because they could not be read. Without --repair\n"
         "it takes no lock.\n"
         "With --repair it first finishes owed work, brings the share bits in step\n"
         "with the stored list and removes leftover temporary files, and prints what\n"
         "it did; over a stored list that does not read whole it changes no bit.\n"
         "Exit status 0 when all is well, 1 with findings (after --repair: those\n"
         "that are left) or when the repair could not be finished.\n",
         "velk-indexfolder check --repair"},
        {CommandKind::Recover,
         "recover",
         {},
         {},
         kQuiet,
         "finish an interrupted apply",
         "Finishes the work that an interrupted apply still owes (its indexer runs\n"
         "and the share bits) and removes leftover temporary files, for a boot\n"
         "script. When an apply is running now, it leaves the owed work to it.\n"
         "Prints what it did, from the library's account: the folders whose owed\n"
         "indexer runs ran, the share bits it set or cleared, the records of owed\n"
         "work it moved aside; or that nothing was owed. Over a stored list that\n"
         "does not read whole it changes no share bit (owed runs still run). On a\n"
         "terminal, standard error shows each step as it starts, as apply does.\n"
         "Exit status 0 when nothing is owed any more, 1 when the work could not\n"
         "be finished or the stored list does not read whole.\n",
         "velk-indexfolder recover --quiet"},
        {CommandKind::Status,
         "status",
         {},
         {},
         kJson | kQuiet | bitOf(Option::Watch),
         "tell the running worker and what is owed",
         "Tells, taking no lock, the running worker (the apply or recovery that\n"
         "carries out the queued steps: its pid and since when), the step and the\n"
         "indexer run it has under way and for how long, the steps still queued\n"
         "and the apply that queued each, and what is owed with no worker running.\n"
         "What cannot be read is said to be so: a queue that cannot be read, or\n"
         "that does not read as one, owes what cannot be told.\n"
         "With --watch it redraws on the terminal every second until no worker\n"
         "runs; it is refused when standard output is not a terminal.\n"
         "Exit status 0 when nothing is owed and no worker runs; 4 while a worker\n"
         "runs (it carries out what is queued); 1 when work is owed and no worker\n"
         "runs (recover does it), or when what is owed cannot be told.\n",
         "velk-indexfolder status --watch"},
        {CommandKind::Help,
         "help",
         {},
         {"COMMAND"},
         kJson,
         "print this help, or the help of COMMAND",
         "Prints the help of velk-indexfolder, or of COMMAND: its synopsis, its\n"
         "options and an example. With --json, the same text in a JSON document.\n",
         "velk-indexfolder help apply"},
    };
    return commands;
}

// Finds a command by its exact name: "apply" matches, while "Apply", "app" and an empty name do
// not. The pointer leads into the static table, so the caller must not free it.
const CommandInfo* commandNamed(std::string_view name)
{
    for (const CommandInfo& command : commandTable()) {
        // Compares characters, not addresses, and uses the length of the view, so the name needs
        // no terminating zero.
        if (name == command.name) {
            return &command;
        }
    }
    // An unknown name is an ordinary result, since it can come from the user; the caller has to
    // test for null before using the row.
    return nullptr;
}

// Searches by the option field instead of using the enum value as an index, so the rows may stand
// in another order than the enum.
const OptionInfo& optionOf(Option option)
{
    for (const OptionInfo& info : optionTable()) {
        if (info.option == option) {
            return info;
        }
    }
    // Reached only when an Option value has no row. That is a mistake in the program, not in the
    // user's input, hence an exception where commandNamed returns null.
    throw std::logic_error("an option without a row in the option table");
}

std::string longForm(Option option)
{
    // The first operand has to be a std::string, because two plain character pointers cannot be
    // added. Option::DryRun gives "--dry-run"; an option without a row throws from optionOf.
    return std::string("--") + optionOf(option).longName;
}

}  // namespace indexfolder
