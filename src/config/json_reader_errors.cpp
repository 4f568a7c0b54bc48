// SPDX-License-Identifier: MIT
#include "config/json_reader_errors.h"

#include <cstddef>
#include <new>

namespace VELKIndexUtils {

namespace {

constexpr size_t kNestingThatMayHitTheLimit = 900;

}  // namespace

bool mayExceedReaderNesting(std::string_view text)
{
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth >= kNestingThatMayHitTheLimit) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

void rethrowUnlessNestingLimit(std::string_view text)
{
    if (!mayExceedReaderNesting(text)) {
        // jsoncpp reports a string buffer it could not allocate as a
        // Json::RuntimeError.
        throw std::bad_alloc();
    }
}

}  // namespace VELKIndexUtils
