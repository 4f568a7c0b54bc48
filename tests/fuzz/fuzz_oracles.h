// SPDX-License-Identifier: MIT
// Independent, deliberately simple statements of what the library must do,
// against which the harnesses check every result. A broken statement ends
// the run with abort(), which libFuzzer records as a crash with its input.
#ifndef VELK_FUZZ_ORACLES_H
#define VELK_FUZZ_ORACLES_H

#include <string>

#include <json/json.h>

namespace fuzzoracle {

// Prints `what` and aborts when `holds` is false.
void require(bool holds, const std::string& what);

// A share path that may become a disk path: not empty, no NUL byte, no "."
// or ".." component.
bool isAcceptableSharePath(const std::string& path);

// The "path" of an element that is an object whose "path" is a string.
bool pathOf(const Json::Value& element, std::string* path);

// The location of a share of the fuzz device, or "" for an unknown share.
std::string locationOfShare(const std::string& shareName);
// The disk path of a share path, or "" when its share is unknown. The share
// name is the text after the first character up to the next "/".
std::string diskPathOf(const std::string& sharePath);
// stat, following symbolic links: an existing directory.
bool isDirectory(const std::string& diskPath);

// True when the real path of the disk path (symbolic links resolved by
// realpath), or for a missing folder that of its nearest existing parent,
// lies outside the real location of every share.
bool leadsOutOfTheShares(const std::string& diskPath);

// An entry the apply keeps: an object with an acceptable string "path" that
// survives storage, whose share is known and whose folder is a directory
// inside the shares.
bool isKeptEntry(const Json::Value& element);

}  // namespace fuzzoracle

#endif  // VELK_FUZZ_ORACLES_H
