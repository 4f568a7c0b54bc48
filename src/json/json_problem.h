// SPDX-License-Identifier: MIT
// What a reading of JSON text found wrong, and where. Internal: not
// exported.
#ifndef VELK_JSON_PROBLEM_H
#define VELK_JSON_PROBLEM_H

#include <cstddef>
#include <string>

namespace VELKIndexUtils::json {

struct JsonProblem {
    std::size_t offset;  // the byte at which the text goes wrong
    std::string what;
};

}  // namespace VELKIndexUtils::json

#endif  // VELK_JSON_PROBLEM_H
