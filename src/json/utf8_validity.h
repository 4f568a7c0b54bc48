// SPDX-License-Identifier: MIT
// Which text the configuration file keeps byte for byte. Internal: not
// exported.
#ifndef VELK_JSON_UTF8_VALIDITY_H
#define VELK_JSON_UTF8_VALIDITY_H

#include <string_view>

namespace VELKIndexUtils {

// True for valid UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF). The file's writer escapes text as UTF-8 and puts U+FFFD in place
// of anything else, swallowing bytes around it, so other text would not read
// back as it was written.
bool isValidUtf8(std::string_view text);

}  // namespace VELKIndexUtils

#endif  // VELK_JSON_UTF8_VALIDITY_H
