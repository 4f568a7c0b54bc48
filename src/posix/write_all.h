// SPDX-License-Identifier: MIT
// Writing a whole buffer to a descriptor.
#ifndef VELK_POSIX_WRITE_ALL_H
#define VELK_POSIX_WRITE_ALL_H

#include <cstddef>

namespace VELKIndexUtils::posix {

// Writes all `size` bytes, retrying after EINTR and short writes. Returns 0,
// or the errno of the write that failed (ENOSPC for a write that stored
// nothing, so that a descriptor that takes no more never loops).
int writeAll(int fd, const char* data, size_t size);

}  // namespace VELKIndexUtils::posix

#endif  // VELK_POSIX_WRITE_ALL_H
