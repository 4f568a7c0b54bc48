#include "fuzz_oracles.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "fuzz_device.h"
#include "support/test_support.h"

namespace fuzzoracle {

void require(bool holds, const std::string& what)
{
    if (!holds) {
        fprintf(stderr, "broken: %s\n", what.c_str());
        abort();
    }
}

bool hasDotComponent(const std::string& path)
{
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string component =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component == "." || component == "..") {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
}

bool isAcceptableSharePath(const std::string& path)
{
    return !path.empty() && path.find('\0') == std::string::npos && !hasDotComponent(path);
}

bool isValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        unsigned codePoint = lead;
        unsigned smallest = 0;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, codePoint = lead & 0x07u, smallest = 0x10000;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, codePoint = lead & 0x0Fu, smallest = 0x800;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, codePoint = lead & 0x1Fu, smallest = 0x80;
        } else if (lead >= 0x80) {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool allTextIsValidUtf8(const Json::Value& value)
{
    if (value.isString()) {
        return isValidUtf8(value.asString());
    }
    if (value.isObject()) {
        for (const auto& name : value.getMemberNames()) {
            if (!isValidUtf8(name) || !allTextIsValidUtf8(value[name])) {
                return false;
            }
        }
    }
    if (value.isArray()) {
        for (const auto& element : value) {
            if (!allTextIsValidUtf8(element)) {
                return false;
            }
        }
    }
    return true;
}

bool pathOf(const Json::Value& element, std::string* path)
{
    if (!element.isObject() || !element.isMember("path") || !element["path"].isString()) {
        return false;
    }
    *path = element["path"].asString();
    return true;
}

std::string locationOfShare(const std::string& shareName)
{
    for (const auto& share : fuzzdevice::shares()) {
        if (share.name == shareName) {
            return share.location;
        }
    }
    return "";
}

std::string diskPathOf(const std::string& sharePath)
{
    const size_t end = sharePath.find('/', 1);
    const std::string shareName =
        sharePath.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    const std::string location = locationOfShare(shareName);
    if (location.empty()) {
        return "";
    }
    const std::string folder = end == std::string::npos ? "" : sharePath.substr(end + 1);
    if (folder.empty()) {
        return location;
    }
    return folder[0] == '/' ? location + folder : location + "/" + folder;
}

bool isDirectory(const std::string& diskPath)
{
    struct stat info;
    return stat(diskPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isKeptEntry(const Json::Value& element)
{
    std::string path;
    if (!pathOf(element, &path) || !isAcceptableSharePath(path) || !isValidUtf8(path)) {
        return false;
    }
    const std::string diskPath = diskPathOf(path);
    return !diskPath.empty() && isDirectory(diskPath);
}

std::vector<std::string> recordedRuns()
{
    const std::string tool = "DORVUExec " + testsupport::rooted("/usr/velk/bin/velkindex") + " ";
    const std::string tail = " -P media";
    std::vector<std::string> runs;
    for (const auto& event : testsupport::eventsStartingWith({"DORVUExec"})) {
        const bool wellFormed = event.size() >= tool.size() + 3 + tail.size() &&
                                event.compare(0, tool.size(), tool) == 0 &&
                                event.compare(event.size() - tail.size(), tail.size(), tail) == 0;
        require(wellFormed, "indexer run not of the form -D|-A <path> -P media: " + event);
        runs.push_back(event.substr(tool.size(), event.size() - tool.size() - tail.size()));
    }
    return runs;
}

}  // namespace fuzzoracle
