// SPDX-License-Identifier: MIT
#include "support/test_support.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

#include "velk_build_config.h"

namespace testsupport {

std::string sandboxRoot()
{
    return VELK_ROOT;
}

// Plain concatenation: the path must bring its own leading slash.
std::string rooted(const std::string& absolutePath)
{
    return sandboxRoot() + absolutePath;
}

std::string confDir()
{
    return rooted("/usr/velk/etc");
}

std::string confPath()
{
    return confDir() + "/" + kConfFileName;
}

std::string confLockPath()
{
    return confDir() + "/" + kConfLockName;
}

std::string confTempPath()
{
    return confDir() + "/" + kConfTempName;
}

std::string indexerToolPath()
{
    return rooted("/usr/velk/bin/velkindex");
}

std::string indexDaemonPidFile()
{
    return rooted("/var/run/velkindexd.pid");
}

std::string mediaServerPidFile()
{
    return rooted("/var/run/dms.pid");
}

std::string serviceLink(const std::string& share)
{
    return rooted("/var/services/" + share);
}

// Creates each missing level in turn, as mkdir -p does: "/var/run" makes "/var", then "/var/run".
void makeDirs(const std::string& path)
{
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) {
            // An empty part at the start stands for the leading slash and makes the path absolute;
            // later ones come from doubled slashes and add nothing.
            partial += partial.empty() ? "/" : "";
            continue;
        }
        if (!partial.empty() && partial.back() != '/') {
            partial += '/';
        }
        partial += part;
        // EEXIST is accepted, since the upper levels are usually there already.
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            throw std::runtime_error("mkdir " + partial + " failed");
        }
    }
}

// Replaces the whole content; the folder must already exist, as the stream creates only the file.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

namespace {

// Passes on the result of remove(): a value other than 0 ends the nftw walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

}  // namespace

void removeTree(const std::string& path)
{
    if (pathExists(path)) {
        // FTW_DEPTH visits what a folder holds before the folder itself, which can be removed only
        // when empty. FTW_PHYS does not follow symbolic links, so a link is removed and its target
        // outside the tree stays. The walk keeps at most 16 folders open at once.
        nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

std::vector<std::string> listDir(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        // A folder that cannot be opened gives an empty list, the same as an empty folder.
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    // readdir promises no order; sorting lets tests compare the list as it is.
    std::sort(names.begin(), names.end());
    return names;
}

std::string owedQueueSetAsideName()
{
    return confPath() + ".owed.bad";
}

std::string journalSetAsideName()
{
    return confPath() + ".journal.bad";
}

// Expects a path with a slash in it, which splits it into the folder to list and the name to match
// there.
std::vector<std::string> setAsideFiles(const std::string& fixedName)
{
    const size_t slash = fixedName.rfind('/');
    const std::string folder = fixedName.substr(0, slash);
    const std::string fixed = fixedName.substr(slash + 1);
    // The number has no leading zero and at most nine digits, so std::stoul below cannot overflow
    // even where unsigned long has 32 bits. A name ending in ".01" is left out.
    static const std::regex kNamed(R"(\.([0-9]{8}T[0-9]{6}Z)\.([1-9][0-9]{0,8}))");
    // (time, number, name); the fixed name has neither and comes first.
    std::vector<std::tuple<std::string, unsigned long, std::string>> found;
    for (const std::string& name : listDir(folder)) {
        std::smatch parts;
        // The cut is capped at the name's length, because substr throws when asked to start beyond
        // the end, as it would for a shorter name.
        const std::string rest = name.substr(std::min(name.size(), fixed.size()));
        if (name == fixed) {
            // The empty time sorts before any stamp.
            found.emplace_back("", 0, name);
        } else if (name.compare(0, fixed.size(), fixed) == 0 &&
                   std::regex_match(rest, parts, kNamed)) {
            found.emplace_back(parts[1], std::stoul(parts[2]), name);
        }
    }
    // Tuples compare by time first; the stamps have a fixed width, so their text order is their
    // time order. The number is compared as a number, which puts ".2" before ".10".
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto& file : found) {
        paths.push_back(folder + "/" + std::get<2>(file));
    }
    return paths;
}

// Both ends of the span count: from 0 to 1 with the numbers 1 and 2 plants four files, the first
// ending in ".19700101T000000Z.1".
std::vector<std::string> plantSetAsideNames(const std::string& fixedName, time_t from, time_t to,
                                            const std::vector<unsigned>& numbers,
                                            const std::string& content)
{
    std::vector<std::string> planted;
    for (time_t second = from; second <= to; ++second) {
        struct tm utc;
        char stamp[32];
        // Broken down as UTC, to agree with the Z at the end of the stamp.
        if (gmtime_r(&second, &utc) == nullptr ||
            strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc) == 0) {
            throw std::runtime_error("no time stamp for " + std::to_string(second));
        }
        for (const unsigned number : numbers) {
            planted.push_back(fixedName + "." + stamp + "." + std::to_string(number));
            writeFile(planted.back(), content);
        }
    }
    return planted;
}

void resetSandbox()
{
    const std::string root = sandboxRoot();
    // Checked before anything is removed: with either of these roots, removeTree() and the folders
    // made below would work on the machine's real file system.
    if (root.empty() || root == "/") {
        throw std::logic_error("tests need a sandbox root: configure with -DVELK_ROOT=<folder>");
    }
    removeTree(root);
    // removeTree() took the root folder away too; makeDirs() creates it again on the way to the
    // first of these.
    for (const char* dir :
         {"/usr/velk/etc", "/usr/velk/bin", "/var/run", "/var/services", "/var/lib/velk"}) {
        makeDirs(rooted(dir));
    }
}

}  // namespace testsupport
