// SPDX-License-Identifier: MIT
#include "posix/fd_output.h"

#include <cerrno>
#include <cstring>

#include "posix/write_all.h"

namespace VELKIndexUtils::posix {

FdOutputBuffer::FdOutputBuffer(int fd) : fd_(fd), buffer_(new char[kBufferSize])
{
    setp(buffer_.get(), buffer_.get() + kBufferSize);
}

bool FdOutputBuffer::flushBuffer()
{
    if (error_ == 0) {
        error_ = writeAll(fd_, pbase(), static_cast<size_t>(pptr() - pbase()));
    }
    setp(buffer_.get(), buffer_.get() + kBufferSize);
    return error_ == 0;
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c)
{
    if (!flushBuffer()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize FdOutputBuffer::xsputn(const char* data, std::streamsize count)
{
    std::streamsize done = 0;
    while (done < count) {
        if (pptr() == epptr() && !flushBuffer()) {
            return done;
        }
        const std::streamsize room = epptr() - pptr();
        const std::streamsize chunk = count - done < room ? count - done : room;
        memcpy(pptr(), data + done, static_cast<size_t>(chunk));
        pbump(static_cast<int>(chunk));
        done += chunk;
    }
    return done;
}

int FdOutputBuffer::sync()
{
    return flushBuffer() ? 0 : -1;
}

int FdOutputBuffer::finish()
{
    flushBuffer();
    return error_;
}

int writeThrough(int fd, const std::function<void(std::ostream& out)>& render)
{
    FdOutputBuffer buffer(fd);
    std::ostream out(&buffer);
    render(out);
    const int error = buffer.finish();
    return error != 0 ? error : (out.good() ? 0 : EIO);
}

}  // namespace VELKIndexUtils::posix
