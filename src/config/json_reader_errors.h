// SPDX-License-Identifier: MIT
// Telling the JSON reader's two kinds of Json::Exception apart: text nested
// deeper than the reader allows (damage, like any other), and memory running
// out while it builds the value (a failure of the call, never to be taken
// for a shorter list). Internal: not exported.
#ifndef VELK_JSON_READER_ERRORS_H
#define VELK_JSON_READER_ERRORS_H

#include <string_view>

namespace VELKIndexUtils {

// True when arrays and objects in `text` (outside strings) nest so deep that
// the reader's limit on its recursion may be what stops it. The reader gives
// up at a depth of 1,000; the margin below covers how it counts.
bool mayExceedReaderNesting(std::string_view text);

// Rethrows an exception of the JSON reader as std::bad_alloc unless the
// text's nesting explains it. Call from a handler of Json::Exception.
void rethrowUnlessNestingLimit(std::string_view text);

}  // namespace VELKIndexUtils

#endif  // VELK_JSON_READER_ERRORS_H
