// SPDX-License-Identifier: MIT
#include "baseline/list_files.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "platform/velk_platform.h"
#include "posix/directory_sync.h"
#include "posix/read_all.h"
#include "support/bench_device.h"

namespace baseline {

namespace {

// Reads, stores and compares list files with bare system calls, and signals the daemons. Both
// replace functions come down to replaceTextDurably, which writes through writeWhole and syncs the
// directory last; keepSameText ends with the same directory sync but changes nothing. Any failed
// write, sync or compare ends in benchsupport::fail, so a broken run gives no figure.
void writeWhole(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as a failure too, since retrying it could loop forever. A
        // partial write goes on from where it stopped: 60 of 100 bytes written leaves 40.
        if (written <= 0) {
            benchsupport::fail("write failed");
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

std::string directoryOf(const std::string& path)
{
    // "/a/b.conf" gives "/a". The path needs a slash after its first character: without one the
    // whole path comes back.
    return path.substr(0, path.rfind('/'));
}

}  // namespace

Json::Value parseFile(const std::string& path)
{
    Json::Value result;
    std::ifstream in(path);
    Json::Reader reader;
    // The outcome of the parse is not checked, because the benchmarks of added folders delete the
    // stored list before each run and a missing file must not stop them.
    reader.parse(in, result, true);
    return result;
}

void saveInOneSyncedWrite(const Json::Value& folders, const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC, 0777);
    if (fd < 0) {
        benchsupport::fail("cannot open " + path);
    }
    const std::string text = folders.toStyledString();
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        benchsupport::fail("the synced write was short");
    }
    signalDaemons();
    close(fd);
}

void replaceDurably(const Json::Value& folders, const std::string& path)
{
    replaceTextDurably(folders.toStyledString(), path);
}

void replaceTextDurably(const std::string& text, const std::string& path)
{
    const std::string temp = path + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        benchsupport::fail("cannot open " + temp);
    }
    writeWhole(fd, text);
    // The order matters: the text is on disk before the rename gives it the final name, so a crash
    // leaves either the old list or the whole new one under that name.
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        benchsupport::fail("cannot replace " + path);
    }
    syncDirectoryOf(path);
}

void keepSameText(const std::string& text, const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        benchsupport::fail("cannot open " + path);
    }
    std::string stored;
    if (VELKIndexUtils::posix::appendAll(fd, stored, text.size()) != 0 || stored != text) {
        benchsupport::fail("the stored text is not the text to store: " + path);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        benchsupport::fail("cannot sync " + path);
    }
    syncDirectoryOf(path);
}

void syncDirectoryOf(const std::string& path)
{
    if (VELKIndexUtils::posix::syncDirectory(directoryOf(path).c_str()).error() != 0) {
        benchsupport::fail("cannot sync the directory of " + path);
    }
}

void signalDaemons()
{
    DORVUProcSignalByPidFile(testsupport::indexDaemonPidFile().c_str(), 12);
    DORVUProcSignalByPidFile(testsupport::mediaServerPidFile().c_str(), 18);
}

}  // namespace baseline
