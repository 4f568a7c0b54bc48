// The classification of an apply done the plain way: for every entry of the
// outer list, scan the inner list from its first entry until the first entry
// with the same "path". Kept here only, as the baseline of the library's
// classification, which must give exactly these lists.
#ifndef VELK_BENCH_NESTED_SCAN_CLASSIFICATION_H
#define VELK_BENCH_NESTED_SCAN_CLASSIFICATION_H

#include <json/json.h>

namespace baseline {

struct Classification {
    Json::Value added{Json::arrayValue};
    Json::Value updated{Json::arrayValue};
    Json::Value deleted{Json::arrayValue};
};

// Reads every "path" with the JSON library's string conversion at each
// comparison and reaches entries by index, as the plain algorithm states it.
Classification classifyByNestedScan(const Json::Value& oldFolders, const Json::Value& newFolders,
                                    const Json::Value& changedFolders);

// The same nested scan, tuned as far as it goes without an index: the inner
// list's paths are read once per step into a vector, so each comparison is a
// bare string compare. Shows what the quadratic term costs on its own.
Classification classifyByTunedNestedScan(const Json::Value& oldFolders,
                                         const Json::Value& newFolders,
                                         const Json::Value& changedFolders);

}  // namespace baseline

#endif  // VELK_BENCH_NESTED_SCAN_CLASSIFICATION_H
