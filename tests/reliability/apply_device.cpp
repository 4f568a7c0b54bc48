// SPDX-License-Identifier: MIT
#include "apply_device.h"

#include <climits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "support/reference_classification.h"
#include "support/test_support.h"

// How the build starts a program of its own: through the emulator when it is
// cross-compiled, else directly. Words separated by spaces.
#ifndef VELK_TEST_EMULATOR
#define VELK_TEST_EMULATOR ""
#endif

namespace applyproof {

using testsupport::rooted;
using testsupport::ShareEntry;

// Models the device for the apply proofs: it builds sandbox paths, lays out shares and stored
// lists, works out which indexer runs and share bits an apply must produce, and installs shell
// scripts that stand in for the indexer. Share paths such as "/docs/a" are the common key:
// classification, expected bits and expected run lines all start from them and turn into disk
// paths late. The script builders assemble their text from quoted pieces and share one install
// step and one logging line, so what a script records can be compared as text with the lines
// predicted here.
const char kKillParent[] = "kill -9 \"$PPID\"; exit 0";

std::string etcDir()
{
    return rooted("/usr/velk/etc");
}
std::string confPath()
{
    return etcDir() + "/index_folder.conf";
}
std::string owedQueuePath()
{
    return etcDir() + "/index_folder.conf.owed";
}
std::string applyLockPath()
{
    return etcDir() + "/index_folder.conf.apply.lock";
}
std::string confLockPath()
{
    return etcDir() + "/index_folder.conf.lock";
}

std::string legacyJournalPath()
{
    return confPath() + ".journal";
}

// Each line is parsed on its own, so a line that is not JSON, or is JSON of another shape, is
// skipped without hiding the pairs after it. The result therefore cannot tell a damaged line from
// an absent one.
std::vector<QueuedPair> queuedPairs()
{
    std::vector<QueuedPair> pairs;
    if (!testsupport::pathExists(owedQueuePath())) {
        return pairs;
    }
    std::istringstream lines(testsupport::readFile(owedQueuePath()));
    std::string line;
    Json::Reader reader(Json::Features::strictMode());
    while (std::getline(lines, line)) {
        Json::Value value;
        // A step line of a pair: [section, path, attempts].
        const bool isPair = reader.parse(line, value, false) && value.isArray() &&
                            value.size() == 3 && value[0].isString() && value[1].isString() &&
                            value[2].isInt();
        if (isPair) {
            pairs.push_back({value[0].asString(), value[1].asString(), value[2].asInt()});
        }
    }
    return pairs;
}

std::string shareLocation(const std::string& share)
{
    return rooted("/vol1/" + share);
}

// The share path must begin with a slash, since none is put between "/vol1" and it; shareLocation
// adds its own because it takes a bare share name.
std::string diskPathOf(const std::string& sharePath)
{
    return rooted("/vol1" + sharePath);
}

Json::Value folderEntry(const std::string& sharePath, const std::string& tag)
{
    Json::Value entry(Json::objectValue);
    entry["name"] = "folder " + sharePath + " " + tag;
    entry["path"] = sharePath;
    entry["photo"] = true;
    // The length of the tag decides this flag, so two tags can differ in more than the name:
    // "stored" has 6 letters and gives true, "saved" has 5 and gives false.
    entry["music"] = tag.size() % 2 == 0;
    entry["video"] = false;
    entry["default"] = false;
    return entry;
}

void layOutShares(const std::vector<ShareEntry>& shares, const std::vector<std::string>& folders)
{
    for (const ShareEntry& share : shares) {
        testsupport::makeDirs(share.location);
    }
    for (const std::string& folder : folders) {
        testsupport::makeDirs(diskPathOf(folder));
    }
    testsupport::writeShareDB(shares);
}

StoredFile readStoredFile()
{
    StoredFile stored;
    // Set before any return, so a missing or unreadable file compares equal to an empty array and
    // not to a null value.
    stored.list = Json::Value(Json::arrayValue);
    if (!testsupport::pathExists(confPath())) {
        stored.whole = true;
        return stored;
    }
    stored.present = true;
    const std::string text = testsupport::readFile(confPath());
    Json::Value value;
    Json::Reader reader(Json::Features::strictMode());
    // Parsing goes into a separate value, so a failed parse leaves the list empty and only "whole"
    // and "present" tell what happened.
    if (reader.parse(text, value, false) && value.isArray()) {
        stored.whole = true;
        stored.list = value;
    }
    return stored;
}

void writeStoredFile(const Json::Value& list)
{
    testsupport::writeFile(confPath(), list.toStyledString());
}

namespace {

// The identifying paths of a list: "path" members that are non-empty strings.
std::set<std::string> pathsOf(const Json::Value& list)
{
    std::set<std::string> paths;
    for (const Json::Value& entry : list) {
        if (entry.isObject() && entry["path"].isString() && !entry["path"].asString().empty()) {
            paths.insert(entry["path"].asString());
        }
    }
    return paths;
}

// Takes the first component of a share path: in "/docs/a" the next slash is at 5, so 4 characters
// from position 1 give "docs". A path without a second slash, "/docs", gives the rest of the text.
std::string shareOf(const std::string& sharePath)
{
    const size_t end = sharePath.find('/', 1);
    return sharePath.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

std::string runLine(const char* option, const std::string& sharePath)
{
    return std::string(option) + " " + diskPathOf(sharePath) + " -P media";
}

}  // namespace

std::vector<std::string> Classified::all() const
{
    std::vector<std::string> folders = deleted;
    folders.insert(folders.end(), added.begin(), added.end());
    folders.insert(folders.end(), updated.begin(), updated.end());
    return folders;
}

// Deletions are decided by the new list, the other two groups by the changed entries. With /docs/a
// stored, /docs/a and /pub/x in the new list and only /pub/x changed, /pub/x is added and /docs/a
// lands in no group, as it is owed no runs. Each group keeps the order of the list it came from.
Classified classify(const Json::Value& stored, const Json::Value& newList,
                    const Json::Value& changed)
{
    Classified classified;
    const std::set<std::string> storedPaths = pathsOf(stored);
    const std::set<std::string> keptPaths = pathsOf(newList);
    for (const Json::Value& entry : stored) {
        const std::string path = entry.get("path", "").asString();
        if (!path.empty() && keptPaths.count(path) == 0) {
            classified.deleted.push_back(path);
        }
    }
    for (const Json::Value& entry : changed) {
        const std::string path = entry.get("path", "").asString();
        if (path.empty()) {
            continue;
        }
        (storedPaths.count(path) != 0 ? classified.updated : classified.added).push_back(path);
    }
    return classified;
}

Json::Value changedEntries(const Json::Value& from, const Json::Value& to)
{
    // Entries compared by their text: lists of thousands stay quick.
    std::set<std::string> before;
    // The styled text lists an object's members in key order, so two entries that differ only in
    // the order their members were set count as the same.
    for (const Json::Value& entry : from) {
        before.insert(entry.toStyledString());
    }
    Json::Value changed(Json::arrayValue);
    for (const Json::Value& entry : to) {
        if (before.count(entry.toStyledString()) == 0) {
            changed.append(entry);
        }
    }
    return changed;
}

std::vector<ShareEntry> sharesFollowing(const Json::Value& list,
                                        const std::vector<ShareEntry>& before)
{
    std::set<std::string> holding;
    for (const std::string& path : pathsOf(list)) {
        holding.insert(shareOf(path));
    }
    // Starting from a copy keeps the order, names and locations; a path in the list whose share is
    // not in the copy adds nothing.
    std::vector<ShareEntry> expected = before;
    for (ShareEntry& share : expected) {
        if (testsupport::isFixedShare(share.name)) {
            continue;
        }
        // Cleared first, so a share whose last folder left the list loses the bit: 0x21 becomes
        // 0x01, and returns to 0x21 only if a folder is still there.
        share.status &= ~kIndexFolderBit;
        if (holding.count(share.name) != 0) {
            share.status |= kIndexFolderBit;
        }
    }
    return expected;
}

std::string forgetRun(const std::string& sharePath)
{
    return runLine("-D", sharePath);
}

std::string addRun(const std::string& sharePath)
{
    return runLine("-A", sharePath);
}

std::vector<std::string> runsOfPairs(const std::vector<std::string>& folders)
{
    std::vector<std::string> runs;
    for (const std::string& folder : folders) {
        runs.push_back(forgetRun(folder));
        runs.push_back(addRun(folder));
    }
    return runs;
}

bool hasWholePair(const std::vector<std::string>& runs, const std::string& sharePath)
{
    const std::string forget = forgetRun(sharePath);
    const std::string add = addRun(sharePath);
    // Written as i + 1 < size because size() - 1 would wrap around to a huge number for an empty
    // list.
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        if (runs[i] == forget && runs[i + 1] == add) {
            return true;
        }
    }
    return false;
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped
        // quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string thisProgramCommand()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the returned length must be used to build the string
    // below.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    std::string command;
    std::istringstream emulator(VELK_TEST_EMULATOR);
    std::string word;
    while (emulator >> word) {
        command += shellQuoted(word) + " ";
    }
    return command + shellQuoted(std::string(path, static_cast<size_t>(length)));
}

namespace {

// The script is written beside its final name, made executable and then renamed over it, so the
// tool's path never shows a half-written or non-executable script. Any failure throws, which keeps
// a test from going on with the previous tool.
void installIndexerScript(const std::string& script)
{
    testsupport::makeDirs(rooted("/var/lib/velk"));
    testsupport::makeDirs(rooted("/usr/velk/bin"));
    const std::string path = rooted("/usr/velk/bin/velkindex");
    const std::string temp = path + ".new";
    testsupport::writeFile(temp, script);
    if (chmod(temp.c_str(), 0755) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("cannot install the indexer tool");
    }
}

// The run's line is "$*": its arguments joined by single spaces, the
// recording indexer's format, written by one printf.
std::string logRunLine()
{
    // The doubled backslash leaves \n for the shell's printf to turn into a line end. The append
    // keeps the lines of earlier runs.
    return "printf '%s\\n' \"$*\" >> " + shellQuoted(testsupport::indexerLogPath()) + "\n";
}

}  // namespace

// If beforeLog exits, the run leaves no line in the log; if afterLog exits, the line is already
// there. A failing command such as failAddRunOf gives therefore a different log depending on which
// argument carries it.
void installIndexerActingAtEveryRun(const std::string& beforeLog, const std::string& afterLog)
{
    std::string script = "#!/bin/sh\n# Recording indexer tool that acts at every run.\n";
    script += beforeLog + "\n";
    script += logRunLine();
    script += afterLog + "\n";
    installIndexerScript(script);
}

std::string failAddRunOf(const std::string& sharePath)
{
    return "if [ \"$1\" = -A ] && [ \"$2\" = " + shellQuoted(diskPathOf(sharePath)) +
           " ]; then exit 1; fi";
}

void installTriggeredIndexer(int atRun, const std::string& beforeLog, const std::string& afterLog,
                             const std::string& atEveryRun)
{
    const std::string counter = rooted("/var/lib/velk/indexer.count");
    // The counter is needed before installIndexerScript makes this folder, and it must hold 0
    // before the new script can run.
    testsupport::makeDirs(rooted("/var/lib/velk"));
    testsupport::writeFile(counter, "0\n");
    // The ":" command keeps the "then" branch valid when the caller passes no commands, since sh
    // rejects an empty one.
    const std::string atThisRun = "if [ \"$count\" -eq " + std::to_string(atRun) + " ]; then :; ";
    std::string script = "#!/bin/sh\n# Recording indexer tool that acts at one of its runs.\n";
    script += "read count < " + shellQuoted(counter) + "\n";
    script += "count=$((count + 1))\n";
    // The new count is stored before any caller's command, so a run that exits early, as
    // kKillParent does, is still counted. With atRun 1, the first run reads 0, stores 1 and acts;
    // the next stores 2 and does not.
    script += "echo \"$count\" > " + shellQuoted(counter) + "\n";
    script += atThisRun + beforeLog + "\nfi\n";
    script += logRunLine();
    script += atThisRun + afterLog + "\nfi\n";
    // Reached only if the commands before it did not exit. When it is empty, the tool's exit
    // status is that of the last "if": 0 at runs that do not match, else that of the last command
    // in afterLog.
    script += atEveryRun + "\n";
    installIndexerScript(script);
}

}  // namespace applyproof
