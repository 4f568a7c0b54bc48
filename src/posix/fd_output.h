// SPDX-License-Identifier: MIT
// Writing text to a file descriptor with every write checked.
#ifndef VELK_POSIX_FD_OUTPUT_H
#define VELK_POSIX_FD_OUTPUT_H

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>

namespace VELKIndexUtils::posix {

// A stream buffer that sends what is written to it to a descriptor through a
// fixed buffer, so that a large text never has to be held in memory whole.
// The first failed write ends all writing: the stream sees the failure, and
// error() tells its errno.
class FdOutputBuffer : public std::streambuf {
public:
    explicit FdOutputBuffer(int fd);
    FdOutputBuffer(const FdOutputBuffer&) = delete;
    FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

    // Writes out what is buffered; 0 or the errno of the first failure.
    int finish();
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

private:
    // On the heap: callers may run on threads with small stacks.
    static constexpr size_t kBufferSize = 64 * 1024;

    bool flushBuffer();

    int fd_;
    int error_ = 0;
    std::unique_ptr<char[]> buffer_;
};

// Lets `render` write to a stream that goes to `fd` through an
// FdOutputBuffer. 0 when everything reached the descriptor, else the errno
// of the first failed write (EIO for a stream that failed otherwise).
int writeThrough(int fd, const std::function<void(std::ostream& out)>& render);

}  // namespace VELKIndexUtils::posix

#endif  // VELK_POSIX_FD_OUTPUT_H
