// SPDX-License-Identifier: MIT
// Helpers every test executable shares: the sandbox root of this build and
// the device's fixed paths in it (library velktestsandbox), the ordered log
// of observed effects and what the library sent to syslog (velktestsupport).
#ifndef VELK_TEST_SUPPORT_H
#define VELK_TEST_SUPPORT_H

#include <ctime>
#include <string>
#include <vector>

namespace testsupport {

// ---- Sandbox -----------------------------------------------------------

// The folder the library under test prepends to every fixed path.
std::string sandboxRoot();
// sandboxRoot() + absolutePath, e.g. rooted("/var/run/dms.pid").
std::string rooted(const std::string& absolutePath);
// Removes everything in the sandbox and lays out the empty device folders:
// /usr/velk/etc, /usr/velk/bin, /var/run, /var/services, /var/lib/velk.
void resetSandbox();

void makeDirs(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool pathExists(const std::string& path);  // lstat: also a dangling link
void removeTree(const std::string& path);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> listDir(const std::string& path);

// ---- Fixed paths of the device -----------------------------------------

// Spelled here once, independently of the library's own constants, so that a
// fixed path the library gets wrong shows as a failing test. Each is rooted.

// The configuration file's folder and the three files a save works with.
inline constexpr char kConfFileName[] = "index_folder.conf";
inline constexpr char kConfLockName[] = "index_folder.conf.lock";
inline constexpr char kConfTempName[] = "index_folder.conf.tmp";
std::string confDir();       // rooted("/usr/velk/etc")
std::string confPath();      // rooted("/usr/velk/etc/index_folder.conf")
std::string confLockPath();  // confPath() + ".lock"
std::string confTempPath();  // confPath() + ".tmp"

// The fixed names beside which records of owed work that cannot be read
// are set aside, and the files set aside beside one (the fixed name itself,
// as earlier releases used it, and "<fixed>.YYYYMMDDTHHMMSSZ.<n>"), oldest
// first: by time, then by the number as a number. Other names are left out.
std::string owedQueueSetAsideName();  // confPath() + ".owed.bad"
std::string journalSetAsideName();    // confPath() + ".journal.bad"
std::vector<std::string> setAsideFiles(const std::string& fixedName);
// Plants a file holding `content` at every name beside `fixedName` that a
// file set aside at a second from `from` to `to` could get with one of the
// `numbers`; their paths.
std::vector<std::string> plantSetAsideNames(const std::string& fixedName, time_t from, time_t to,
                                            const std::vector<unsigned>& numbers,
                                            const std::string& content);

std::string indexerToolPath();     // rooted("/usr/velk/bin/velkindex")
std::string indexDaemonPidFile();  // rooted("/var/run/velkindexd.pid")
std::string mediaServerPidFile();  // rooted("/var/run/dms.pid")
// The service link of a media share: rooted("/var/services/" + share).
std::string serviceLink(const std::string& share);

// ---- Ordered event log -------------------------------------------------

// Fakes and captures append one line per observed effect, in order.
void recordEvent(const std::string& event);
std::vector<std::string> events();
// Only the events that start with one of the prefixes, in order.
std::vector<std::string> eventsStartingWith(const std::vector<std::string>& prefixes);
void clearEvents();

// ---- Syslog capture ----------------------------------------------------

struct SyslogLine {
    int priority;
    std::string text;  // the formatted message
};

// Everything the process sent to syslog since the last clearSyslog(). Each
// line is also recorded as the event "syslog <priority> <text>".
std::vector<SyslogLine> syslogLines();
void clearSyslog();

}  // namespace testsupport

#endif  // VELK_TEST_SUPPORT_H
