// SPDX-License-Identifier: MIT
// The device as the apply proofs see it, over the host stand-in: shares that
// live in rooted("/vol1/<share>"), their folders, the stored list as the
// configuration file holds it, what the share bits must be for a list, the
// indexer runs an apply owes, and an indexer tool that records its runs like
// the one of the test support and can act (kill its parent, sleep, run a
// command) at one chosen run.
#ifndef VELK_RELIABILITY_APPLY_DEVICE_H
#define VELK_RELIABILITY_APPLY_DEVICE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <json/json.h>

#include "support/host_device.h"

namespace applyproof {

constexpr uint32_t kIndexFolderBit = 0x20;

// Paths in the sandbox's configuration folder.
std::string etcDir();
std::string confPath();
std::string owedQueuePath();
std::string applyLockPath();
std::string confLockPath();
// The journal that earlier releases wrote in the queue's place.
std::string legacyJournalPath();

// A pair of runs as the queue file holds it: its section ("deleted",
// "added", "updated"), the share path and the failed attempts so far.
struct QueuedPair {
    std::string section;
    std::string path;
    int attempts = 0;

    bool operator==(const QueuedPair& other) const
    {
        return section == other.section && path == other.path && attempts == other.attempts;
    }
};
inline void PrintTo(const QueuedPair& pair, std::ostream* out)
{
    *out << "[" << pair.section << ", " << pair.path << ", " << pair.attempts << "]";
}
// The pairs the queue file holds as steps, in file order; empty without a
// file. Progress records are not applied: a pair marked done is still listed.
std::vector<QueuedPair> queuedPairs();

// rooted("/vol1/<share>"): where every share of these proofs lives.
std::string shareLocation(const std::string& share);
// The disk path of a share path ("/docs/a" -> rooted("/vol1/docs/a")).
std::string diskPathOf(const std::string& sharePath);

// A full index folder entry; `tag` goes into its name, so entries of one
// path with different tags differ (an edit).
Json::Value folderEntry(const std::string& sharePath, const std::string& tag);

// Lays out the shares (database and locations) and the folders (share
// paths) on disk.
void layOutShares(const std::vector<testsupport::ShareEntry>& shares,
                  const std::vector<std::string>& folders);

// The stored list as the configuration file holds it. A missing file is the
// empty list; `whole` is false for anything but one complete JSON array.
struct StoredFile {
    bool present = false;
    bool whole = false;
    Json::Value list;
};
StoredFile readStoredFile();

// Writes the file as a save would (styled text), without the library.
void writeStoredFile(const Json::Value& list);

// How an apply of `newList` with `changed` over `stored` divides its
// entries, matched by "path" as the library matches them: the share paths
// of the folders that are owed "-D" and "-A" runs, in the order they run.
struct Classified {
    std::vector<std::string> deleted;
    std::vector<std::string> added;
    std::vector<std::string> updated;

    std::vector<std::string> all() const;
};
Classified classify(const Json::Value& stored, const Json::Value& newList,
                    const Json::Value& changed);

// The changed entries of a move from `from` to `to`: the entries of `to`
// that `from` does not hold as they are (new paths, and edited entries).
Json::Value changedEntries(const Json::Value& from, const Json::Value& to);

// The share database as it must be once the bits follow `list`: every share
// of `before` with its location and other bits as they were, bit 0x20 set
// exactly where `list` holds an entry, the four fixed shares untouched.
std::vector<testsupport::ShareEntry> sharesFollowing(
    const Json::Value& list, const std::vector<testsupport::ShareEntry>& before);

// The two lines the recording indexer writes for a folder's runs.
std::string forgetRun(const std::string& sharePath);
std::string addRun(const std::string& sharePath);
// The runs of the pairs of `folders`, in order.
std::vector<std::string> runsOfPairs(const std::vector<std::string>& folders);
// True when `runs` holds the folder's "-D" line right followed by its "-A".
bool hasWholePair(const std::vector<std::string>& runs, const std::string& sharePath);

// Installs rooted("/usr/velk/bin/velkindex") as a /bin/sh script that logs
// every run to testsupport::indexerLogPath() exactly as the recording
// indexer does, and at its `atRun`-th run (counted from 1 since this
// install) runs the shell commands `beforeLog` before its line is written
// and `afterLog` after it. $PPID in them is the process that ran the tool.
// `atEveryRun` runs last at every run, with "$1" the option and "$2" the
// disk path.
void installTriggeredIndexer(int atRun, const std::string& beforeLog, const std::string& afterLog,
                             const std::string& atEveryRun = "");

// Installs the same recording tool, running `beforeLog` and `afterLog` at
// every run. "$1" in them is the option ("-D", "-A"), "$2" the disk path.
void installIndexerActingAtEveryRun(const std::string& beforeLog, const std::string& afterLog);

// Shell commands that make the tool fail (exit 1) the "-A" run of one
// folder, given by its share path, and only that run.
std::string failAddRunOf(const std::string& sharePath);

// Shell commands for the trigger.
// SIGKILL to the process that ran the tool; this run then ends at once.
extern const char kKillParent[];

// Quotes a text for /bin/sh.
std::string shellQuoted(const std::string& text);

// The shell words that run this test program again, for a tool that runs
// it as one of its runs: the emulator's words first when the build is
// cross-compiled, then the program, each quoted. Empty when the program's
// path cannot be read.
std::string thisProgramCommand();

}  // namespace applyproof

#endif  // VELK_RELIABILITY_APPLY_DEVICE_H
