#include "reliability_json.h"

#include <climits>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace reliability {

// The reader and the value's own styled text: the polymorphic builders of
// jsoncpp trip UndefinedBehaviorSanitizer's type check across the library
// boundary.
Json::Value parseJson(const std::string& text)
{
    Json::Reader reader;
    Json::Value value;
    if (!reader.parse(text, value, false)) {
        throw std::invalid_argument("bad JSON in test: " + reader.getFormattedErrorMessages());
    }
    return value;
}

std::string reportText(const Json::Value& value)
{
    return value.toStyledString();
}

Json::Value entryWithPath(const std::string& path)
{
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    return entry;
}

Json::Value folderList(const std::string& share, int count, const std::string& tag)
{
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value entry(Json::objectValue);
        entry["name"] = tag + " folder number " + std::to_string(i) + " with a long display name";
        entry["path"] = "/" + share + "/f" + std::to_string(i);
        entry["photo"] = i % 2 == 0;
        entry["music"] = i % 3 == 0;
        entry["video"] = false;
        entry["default"] = false;
        list.append(entry);
    }
    return list;
}

Json::Value describePath(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        return "missing";
    }
    if (S_ISLNK(info.st_mode)) {
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        return "link:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (S_ISDIR(info.st_mode)) {
        Json::Value entries(Json::objectValue);
        for (const auto& name : testsupport::listDir(path)) {
            entries[name] = describePath(path + "/" + name);
        }
        return entries;
    }
    return "file:" + testsupport::readFile(path);
}

}  // namespace reliability
