/*
 * Writes the command's two fixed messages, the full help and a one-line pointer to it, to
 * whichever stream the caller passes in. Neither function keeps state, parses arguments or ends
 * the program, so the choice of stream and exit status stays with the caller.
 */
#include "usage.h"

namespace indexfolder {

void printHelp(std::ostream& out)
{
    // A raw string literal, so line breaks, quotes and indentation are printed exactly as they
    // stand here; a closing parenthesis followed directly by a double quote would end it early.
    // Descriptions of commands and options start after 23 characters: "apply NEW [CHANGED]",
    // indented by 2 and 19 long, leaves just two spaces, so a longer entry would mean shifting the
    // whole column.
    out << R"(Usage: velk-indexfolder COMMAND [ARGUMENTS] [OPTIONS]
Looks at and changes the index folder list of the media indexing service.

Commands:
  list                 Print the effective list: the default entries of the
                       media shares photo, music and video, then the stored
                       entries.
  stored               Print the list stored in the configuration file.
  default SHARE        Print the default entry of the media share SHARE.
  find SHARE_PATH      Print the entry that covers the folder SHARE_PATH (a
                       share path such as /photo/2010/trip): the deepest entry
                       whose path is SHARE_PATH or one of its parents.
  apply NEW [CHANGED]  Store the list in NEW and apply it: signal the daemons,
                       have the indexer tool reindex deleted, added and
                       updated folders, update the shares' index folder bits.
                       CHANGED holds the entries that were added or edited;
                       without it they are the entries of NEW that the stored
                       and the effective list do not hold exactly as given.
                       Prints what was dropped (folder missing), added,
                       deleted and updated, and what became of the file.

Options:
  -n, --dry-run        apply: print the plan and the indexer command lines in
                       the order they would run; change nothing at all.
  -j, --json           apply: print the summary as JSON.
  -f, --fallback       default: when the service link cannot be resolved, give
                       the path /SHARE instead of nothing.
  -l, --list FILE      find: search the list in FILE, not the effective list.
  -h, --help           Print this help.

NEW, CHANGED and FILE are JSON arrays of index folder entries; "-" reads
standard input. Lists and entries are printed as JSON on standard output,
messages go to standard error.

Exit status:
  0  success; find: an entry covers the folder
  1  default: no default entry; find: no entry covers the folder;
     apply: the list could not be stored, nothing else was done
  2  usage error, or an input that cannot be read, is not valid JSON or is not
     an array of objects (nothing was changed); find: the folder or its share
     does not exist
)";
}

void printTryHelp(std::ostream& out)
{
    // Names the long option listed in printHelp, so the two texts have to change together if the
    // option or the program name does.
    out << "Try 'velk-indexfolder --help' for more information.\n";
}

}  // namespace indexfolder
