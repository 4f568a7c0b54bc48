// SPDX-License-Identifier: MIT
#include "posix/read_all.h"

#include <cerrno>
#include <unistd.h>

#include "posix/system_calls.h"

namespace VELKIndexUtils::posix {

int appendAll(int fd, std::string& text, size_t expectedSize)
{
    constexpr size_t kLeastRoom = 16 * 1024;
    size_t used = text.size();
    // One byte beyond the expected size, so that the end is seen without
    // growing the string.
    text.resize(used + (expectedSize > 0 ? expectedSize + 1 : kLeastRoom));
    for (;;) {
        if (used == text.size()) {
            text.resize(text.size() * 2);
        }
        const ssize_t count = sys.read(fd, &text[used], text.size() - used);
        if (count > 0) {
            used += static_cast<size_t>(count);
            continue;
        }
        const int error = count == 0 ? 0 : errno;
        if (error == EINTR) {
            continue;
        }
        text.resize(used);
        return error;
    }
}

}  // namespace VELKIndexUtils::posix
