// SPDX-License-Identifier: MIT
// Reading a descriptor to its end.
#ifndef VELK_POSIX_READ_ALL_H
#define VELK_POSIX_READ_ALL_H

#include <cstddef>
#include <string>

namespace VELKIndexUtils::posix {

// Appends everything `fd` gives until its end to `text`, retrying after
// EINTR. Reads straight into the string, which grows as the text does: no
// buffer of its own on the stack, and no copy. `expectedSize` (a file's
// size, or 0 when unknown) sizes the first read. Returns 0, or the errno of
// the read that failed; `text` then holds what came before it.
int appendAll(int fd, std::string& text, size_t expectedSize = 0);

}  // namespace VELKIndexUtils::posix

#endif  // VELK_POSIX_READ_ALL_H
