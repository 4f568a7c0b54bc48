// Reading an index folder list that the user hands in: a file, or standard
// input for "-". Anything that is not a JSON array of objects is refused
// before a single entry is looked at.
#ifndef VELK_INDEXFOLDER_INPUT_LIST_H
#define VELK_INDEXFOLDER_INPUT_LIST_H

#include <string>

#include <json/json.h>

namespace indexfolder {

struct InputList {
    bool ok = false;
    Json::Value list;
    std::string error;  // when !ok: which input and what is wrong with it
};

// `source` is a file name or "-".
InputList readInputList(const std::string& source);

// How messages name an input: the file name, or "standard input".
std::string inputName(const std::string& source);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_INPUT_LIST_H
