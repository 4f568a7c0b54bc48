// SPDX-License-Identifier: MIT
#include "stored_file/stored_read.h"

#include <string>
#include <string_view>
#include <vector>

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

namespace {

// Read as the library reads it, so that both tell the same file apart from
// no file; a file that cannot be read is the empty list to the library.
// False, with the read filled in, when there is no text to look at.
bool readStoredText(StoredRead& read, std::string& text)
{
    const int error = VELKIndexUtils::readRegularFile(VELKIndexUtils::paths::kConfFile, text);
    if (error != 0) {
        read.health = healthOfReadFailure(error);
        read.list = Json::Value(Json::arrayValue);
        return false;
    }
    return true;
}

StoredRead readOfText(std::string&& text, StoredText keep)
{
    StoredRead read;
    read.health = healthOfStoredText(text, &read.list);
    // A whole list reads the same to both readers, but for its comments,
    // which no output shows and no comparison of entries sees. Of a damaged
    // file the library keeps what it could read.
    if (read.health.state != StoredFileHealth::State::Healthy) {
        read.list = VELKIndexUtils::storedListOfText(text);
    } else if (keep == StoredText::Keep) {
        read.text = std::move(text);
    }
    return read;
}

// "default" as the effective list reads it: only a null, a boolean or a
// number has a boolean reading.
bool readsAsDefault(const Json::Value& element)
{
    static constexpr char kDefault[] = "default";
    const Json::Value* isDefault =
        element.isObject() ? element.find(kDefault, kDefault + sizeof kDefault - 1) : nullptr;
    return isDefault != nullptr && (isDefault->isBool() || isDefault->isNumeric()) &&
           isDefault->asBool();
}

// The stored default entry whose media types the derived entry at
// `derivedPath` carries: the last one at that path, or at it with one "/"
// after it.
const Json::Value* storedDefaultOf(std::string_view derivedPath, const Json::Value& stored)
{
    const Json::Value* found = nullptr;
    for (const Json::Value& element : stored) {
        const auto path = VELKIndexUtils::entryPathView(element);
        if (!path || !readsAsDefault(element)) {
            continue;
        }
        const bool slashAfter = path->size() == derivedPath.size() + 1 && path->back() == '/' &&
                                path->substr(0, derivedPath.size()) == derivedPath;
        if (*path == derivedPath || slashAfter) {
            found = &element;
        }
    }
    return found;
}

}  // namespace

Json::Value effectiveListAsStored(const Json::Value& stored)
{
    Json::Value effective = VELKIndexUtils::effectiveListOf(Json::Value(stored));
    if (!stored.isArray()) {
        return effective;
    }
    // The stored entries that the effective list holds come after the
    // default entries, in their stored order.
    std::vector<const Json::Value*> kept;
    for (const Json::Value& element : stored) {
        if ((element.isObject() || element.isNull()) && !readsAsDefault(element)) {
            kept.push_back(&element);
        }
    }
    const Json::ArrayIndex defaults = effective.size() - static_cast<Json::ArrayIndex>(kept.size());
    for (Json::ArrayIndex i = 0; i < defaults; ++i) {
        const auto path = VELKIndexUtils::entryPathView(effective[i]);
        if (const Json::Value* own = path ? storedDefaultOf(*path, stored) : nullptr) {
            effective[i] = *own;
        }
    }
    for (std::size_t j = 0; j < kept.size(); ++j) {
        // A null element has no stored form that is an entry.
        if (kept[j]->isObject()) {
            effective[defaults + static_cast<Json::ArrayIndex>(j)] = *kept[j];
        }
    }
    return effective;
}

StoredRead readStoredFile(StoredText keep)
{
    StoredRead read;
    std::string text;
    if (!readStoredText(read, text)) {
        return read;
    }
    return readOfText(std::move(text), keep);
}

StoredReadOfApply readStoredFileBeside(const std::string& newText)
{
    StoredReadOfApply apply;
    std::string text;
    if (!readStoredText(apply.read, text)) {
        return apply;
    }
    if (text != newText) {
        apply.read = readOfText(std::move(text), StoredText::Keep);
        return apply;
    }
    apply.sameAsNew = true;
    apply.read.health.state = StoredFileHealth::State::Healthy;
    apply.read.text = std::move(text);
    return apply;
}

StoredRead readStoredFileWarned()
{
    StoredRead read = readStoredFile();
    warnUnlessTrustworthy(read.health);
    return read;
}

}  // namespace indexfolder
