// SPDX-License-Identifier: MIT
#include "apply/unchanged_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <streambuf>
#include <string>

#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "daemons/daemon_signals.h"
#include "config/fixed_paths.h"
#include "json/styled_writer.h"
#include "posix/regular_file.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

namespace {

// Reads up to `size` bytes, retrying after EINTR and short reads; the count
// read (less than `size` only at the end of the file), or -1.
ssize_t readUpTo(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = posix::sys.read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// A stream buffer that compares what is written to it with what a
// descriptor reads, through two fixed buffers. Once a byte differs it only
// drops what it is given.
class ComparingBuffer : public std::streambuf {
public:
    explicit ComparingBuffer(int fd)
        : fd_(fd), written_(new char[kBufferSize]), read_(new char[kBufferSize])
    {
        setp(written_.get(), written_.get() + kBufferSize);
    }

    // True when everything written equals the whole of what the descriptor
    // holds.
    bool same()
    {
        compareBuffered();
        char extra = 0;
        return same_ && readUpTo(fd_, &extra, 1) == 0;
    }

protected:
    // The stream buffer's own xsputn fills the put area and calls this when
    // it is full.
    int_type overflow(int_type c) override
    {
        compareBuffered();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

private:
    static constexpr size_t kBufferSize = 64 * 1024;

    void compareBuffered()
    {
        const size_t size = static_cast<size_t>(pptr() - pbase());
        if (same_ && size > 0) {
            same_ = readUpTo(fd_, read_.get(), size) == static_cast<ssize_t>(size) &&
                    memcmp(read_.get(), pbase(), size) == 0;
        }
        setp(written_.get(), written_.get() + kBufferSize);
    }

    int fd_;
    bool same_ = true;
    std::unique_ptr<char[]> written_;
    std::unique_ptr<char[]> read_;
};

// The file the configuration file's path finally names, links followed.
bool storedFileTarget(std::string& target)
{
    static constexpr char kTempSuffix[] = ".tmp";
    if (temporaryFileOf(paths::kConfFile, Links::Follow, target) != 0) {
        return false;
    }
    target.resize(target.size() - (sizeof kTempSuffix - 1));
    return true;
}

bool holdsTextOf(int fd, const Json::Value& folders)
{
    ComparingBuffer compare(fd);
    if (!json::writeStyledValue(folders, compare, json::kStoredFileLayout)) {
        return false;
    }
    compare.sputc('\n');
    return compare.same();
}

}  // namespace

bool keepUnchangedList(const Json::Value& folders)
{
    // A list the styled writer leaves to jsoncpp's (one with comments) is
    // not compared: holdsTextOf finds it out as it writes, and a store
    // writes it.
    std::string target;
    if (!storedFileTarget(target)) {
        return false;
    }
    int fd = -1;
    if (posix::openRegularFile(target.c_str(), kReadOpenFlags, 0, fd) != 0) {
        return false;
    }
    bool kept = false;
    try {
        kept = holdsTextOf(fd, folders) && posix::sys.fsync(fd) == 0;
    } catch (...) {
        kept = false;  // no memory for the buffers: a store finds out the rest
    }
    posix::sys.close(fd);
    if (!kept) {
        return false;
    }
    // The file every reader sees is the list: a failed directory sync is
    // logged and the list counts as stored, as after a rename.
    syncDirectoryOf(target.c_str());
    signalIndexDaemons();
    return true;
}

}  // namespace VELKIndexUtils
