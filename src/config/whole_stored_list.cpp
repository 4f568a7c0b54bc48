// SPDX-License-Identifier: MIT
#include "config/whole_stored_list.h"

#include <cerrno>
#include <memory>

#include "config/conf_file_reader.h"
#include "config/fixed_paths.h"
#include "config/json_reader_errors.h"

namespace VELKIndexUtils {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// Less the terminating NUL that sizeof counts: 4 - 1 = 3 bytes.
constexpr size_t kByteOrderMarkSize = sizeof kByteOrderMark - 1;

std::unique_ptr<Json::CharReader> makeWholeListReader()
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Without this the parser would stop after the first value and accept "[] []".
    builder["failIfExtra"] = true;
    // The library's own reader takes a trailing comma for damage; a list
    // that reads whole must be the list it reads.
    builder["allowTrailingCommas"] = false;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

// An empty array passes, so "[]" is a whole list; one element that is no object, as in "[{}, 1]",
// fails the whole text. What the objects hold is not looked at.
bool isListOfEntries(const Json::Value& value)
{
    if (!value.isArray()) {
        return false;
    }
    for (const Json::Value& element : value) {
        if (!element.isObject()) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool readsWhole(std::string_view text, Json::Value* list)
{
    // substr cuts to what is there, so a text shorter than the mark compares unequal and begin
    // stays 0.
    const size_t begin =
        text.substr(0, kByteOrderMarkSize) == kByteOrderMark ? kByteOrderMarkSize : 0;
    // The reader takes a NUL byte for the end of the text.
    if (text.find('\0', begin) != std::string_view::npos ||
        text.find_first_not_of(" \t\r\n", begin) == std::string_view::npos) {
        return false;
    }
    // Parsed into a local, so *list changes only once every check has passed.
    Json::Value value;
    try {
        if (!makeWholeListReader()->parse(text.data() + begin, text.data() + text.size(), &value,
                                          nullptr)) {
            return false;
        }
    } catch (const Json::Exception&) {
        // Either this throws and the exception leaves readsWhole, or it returns and the text
        // counts as damaged.
        rethrowUnlessNestingLimit(text);
        return false;
    }
    if (!isListOfEntries(value)) {
        return false;
    }
    if (list != nullptr) {
        *list = std::move(value);
    }
    return true;
}

StoredListCheck readWholeStoredList()
{
    StoredListCheck check;
    std::string text;
    const int error = readRegularFile(paths::kConfFile, text);
    if (error == ENOENT) {
        // A default Json::Value is null, so the empty array has to be set; reading already starts
        // as Missing.
        check.list = Json::Value(Json::arrayValue);
        return check;
    }
    if (error != 0) {
        check.reading = StoredListReading::Unreadable;
        check.error = error;
        return check;
    }
    // For Damaged, check.list stays null, since readsWhole fills it only on success.
    check.reading =
        readsWhole(text, &check.list) ? StoredListReading::Whole : StoredListReading::Damaged;
    return check;
}

const char* nameOf(StoredListReading reading)
{
    switch (reading) {
        case StoredListReading::Missing: return "missing";
        case StoredListReading::Whole: return "whole";
        case StoredListReading::Damaged: return "damaged";
        case StoredListReading::Unreadable: return "unreadable";
    }
    // Reached only by a value outside the enumeration.
    return "unreadable";
}

}  // namespace VELKIndexUtils
