// The share index folder bit set the plain way: for every share of the walk,
// scan the new list from its start and compute the share name of each entry
// until one matches. The baseline of ModifyShareStatus; it makes the same
// share service calls: one walk, and for each share whose bit must change a
// fresh look-up of its record and a store with only bit 0x20 changed.
#ifndef VELK_BENCH_RECOMPUTING_SHARE_STATUS_H
#define VELK_BENCH_RECOMPUTING_SHARE_STATUS_H

#include <json/json.h>

namespace baseline {

void modifyShareStatusRecomputing(const Json::Value& newFolders);

}  // namespace baseline

#endif  // VELK_BENCH_RECOMPUTING_SHARE_STATUS_H
