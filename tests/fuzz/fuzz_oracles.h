// Independent, deliberately simple statements of what the library must do,
// against which the harnesses check every result. A broken statement ends
// the run with abort(), which libFuzzer records as a crash with its input.
#ifndef VELK_FUZZ_ORACLES_H
#define VELK_FUZZ_ORACLES_H

#include <string>
#include <vector>

#include <json/json.h>

namespace fuzzoracle {

// Prints `what` and aborts when `holds` is false.
void require(bool holds, const std::string& what);

// A share path that may become a disk path: not empty, no NUL byte, no "."
// or ".." component.
bool isAcceptableSharePath(const std::string& path);
bool hasDotComponent(const std::string& path);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& text);
// True when every string of the value, member names included, is valid UTF-8.
bool allTextIsValidUtf8(const Json::Value& value);

// The "path" of an element that is an object whose "path" is a string.
bool pathOf(const Json::Value& element, std::string* path);

// The location of a share of the fuzz device, or "" for an unknown share.
std::string locationOfShare(const std::string& shareName);
// The disk path of a share path, or "" when its share is unknown. The share
// name is the text after the first character up to the next "/".
std::string diskPathOf(const std::string& sharePath);
// stat, following symbolic links: an existing directory.
bool isDirectory(const std::string& diskPath);

// An entry the apply keeps: an object with an acceptable, storable string
// "path" whose share is known and whose folder is a directory.
bool isKeptEntry(const Json::Value& element);

// The disk paths of the recorded indexer runs, each as "-D <path>" or
// "-A <path>", in order. Aborts on a run that is not of that form.
std::vector<std::string> recordedRuns();

}  // namespace fuzzoracle

#endif  // VELK_FUZZ_ORACLES_H
