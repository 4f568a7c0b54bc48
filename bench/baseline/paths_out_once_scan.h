// The nested scan of an apply's classification, tuned as far as it goes
// without an index: the inner list's paths are taken out once per step into
// a vector, so each comparison is a bare string compare. Shows what the
// quadratic term costs on its own; the plain scan is the tests' reference
// classification.
#ifndef VELK_BENCH_PATHS_OUT_ONCE_SCAN_H
#define VELK_BENCH_PATHS_OUT_ONCE_SCAN_H

#include <json/json.h>

#include "support/reference_classification.h"

namespace baseline {

// The same lists as testsupport::classifyByNestedScan.
testsupport::Classification classifyByPathsOutOnceScan(const Json::Value& stored,
                                                       const Json::Value& newList,
                                                       const Json::Value& changed);

}  // namespace baseline

#endif  // VELK_BENCH_PATHS_OUT_ONCE_SCAN_H
