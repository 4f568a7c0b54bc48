// SPDX-License-Identifier: MIT
// The configuration reader and the effective list, over any file content:
// neither may throw or crash; IndexFolderConfLoad always gives the default
// entry and then exactly the stored elements that are objects or null and
// not default entries; and a value all of whose text survives storage comes
// back equal after a save. A file that reads whole gives the same list to
// the reader that tells it whole as to IndexFolderConfOpen, for the command
// parses such a file once, with the first. A save writes exactly what
// jsoncpp's styled writer makes of the list.
#include <cstddef>
#include <cstdint>
#include <string>

#include <velk/indexutils.h>

#include "config/whole_stored_list.h"
#include "fuzz_device.h"
#include "fuzz_oracles.h"
#include "support/json_test_helpers.h"
#include "support/test_support.h"

using fuzzoracle::require;

namespace {

// "default" as the loader reads it; values it cannot read as a boolean are
// not default entries.
bool isStoredDefaultEntry(const Json::Value& element)
{
    if (!element.isObject() || !element.isMember("default")) {
        return false;
    }
    const Json::Value& flag = element["default"];
    return flag.isConvertibleTo(Json::booleanValue) && flag.asBool();
}

Json::ArrayIndex passedThroughCount(const Json::Value& stored)
{
    Json::ArrayIndex count = 0;
    if (stored.isArray()) {
        for (const auto& element : stored) {
            if ((element.isObject() || element.isNull()) && !isStoredDefaultEntry(element)) {
                ++count;
            }
        }
    }
    return count;
}

void checkLoad(const Json::Value& stored)
{
    const Json::Value loaded = VELKIndexUtils::IndexFolderConfLoad();
    require(loaded.isArray(), "IndexFolderConfLoad gave no array");
    require(loaded.size() == 1 + passedThroughCount(stored),
            "IndexFolderConfLoad passed the wrong number of stored elements through");
    const Json::Value& photo = loaded[0];
    require(
        photo["path"] == "/photo" && photo["name"] == "Default Folder" && photo["default"] == true,
        "the photo default entry is not first");
}

// The library's own styled writer gives the bytes of jsoncpp's, for every
// value it stores: comments, any bytes in strings and names included.
void checkSavedText(const Json::Value& stored)
{
    require(VELKIndexUtils::IndexFolderConfSave(stored) == 0, "save failed");
    const std::string leading = stored.hasComment(Json::commentBefore) ? "\n" : "";
    require(testsupport::readFile(testsupport::confPath()) ==
                leading + Json::writeString(Json::StreamWriterBuilder(), stored) + "\n",
            "the stored text is not what jsoncpp's styled writer makes of the list");
}

void checkSaveRoundTrip(const Json::Value& stored)
{
    if (!testsupport::allTextSurvivesStorage(stored)) {
        return;  // text the writer cannot carry comes back other than it was
    }
    require(VELKIndexUtils::IndexFolderConfSave(stored) == 0, "save failed");
    require(VELKIndexUtils::IndexFolderConfOpen() == stored, "saved value read back different");
}

void checkWholeReadsAlike(const std::string& text, const Json::Value& stored)
{
    Json::Value whole;
    if (VELKIndexUtils::readsWhole(text, &whole)) {
        require(whole == stored, "a whole file reads to another list than IndexFolderConfOpen's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzdevice::layOutOnce();
    fuzzdevice::resetPlatform();
    const std::string text(reinterpret_cast<const char*>(data), size);
    testsupport::writeFile(testsupport::confPath(), text);

    const Json::Value stored = VELKIndexUtils::IndexFolderConfOpen();
    checkWholeReadsAlike(text, stored);
    checkLoad(stored);
    checkSavedText(stored);
    checkSaveRoundTrip(stored);
    require(testsupport::syslogLines().empty(), "something was logged");
    return 0;
}
