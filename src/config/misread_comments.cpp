// SPDX-License-Identifier: MIT
#include "config/misread_comments.h"

#include <array>

namespace VELKIndexUtils {

namespace {

constexpr std::array<Json::CommentPlacement, 3> kPlacements = {
    Json::commentBefore, Json::commentAfterOnSameLine, Json::commentAfter};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of the comment that starts at `start`, or npos when none does.
// A line comment ends at either line break, as the reader ends it.
size_t commentEnd(const std::string& text, size_t start)
{
    if (text.compare(start, 2, "//") == 0) {
        const size_t lineEnd = text.find_first_of("\r\n", start + 2);
        return lineEnd == std::string::npos ? text.size() : lineEnd;
    }
    if (text.compare(start, 2, "/*") == 0) {
        const size_t close = text.find("*/", start + 2);
        return close == std::string::npos ? std::string::npos : close + 2;
    }
    return std::string::npos;
}

// Value has no call that removes one comment: move the payload into a value
// without comments, then put back the comments that were kept.
void replaceComments(Json::Value& value, const std::array<std::string, kPlacements.size()>& kept)
{
    Json::Value bare;
    bare.swapPayload(value);
    value.swap(bare);
    for (size_t i = 0; i < kPlacements.size(); ++i) {
        if (!kept[i].empty()) {
            value.setComment(kept[i], kPlacements[i]);
        }
    }
}

// True when `comment` reads back as it was written.
bool isWellFormedComment(const std::string& comment)
{
    size_t at = 0;
    while (at < comment.size()) {
        if (isSpace(comment[at])) {
            ++at;
            continue;
        }
        at = commentEnd(comment, at);
        if (at == std::string::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool mayHoldMisreadComment(const std::string& text)
{
    return !text.empty() && text.back() == '/';
}

void dropMalformedComments(Json::Value& value)
{
    if (value.isArray() || value.isObject()) {
        for (Json::Value& member : value) {
            dropMalformedComments(member);
        }
    }
    std::array<std::string, kPlacements.size()> kept;
    bool anyDropped = false;
    for (size_t i = 0; i < kPlacements.size(); ++i) {
        if (!value.hasComment(kPlacements[i])) {
            continue;
        }
        std::string comment = value.getComment(kPlacements[i]);
        if (isWellFormedComment(comment)) {
            kept[i] = std::move(comment);
        } else {
            anyDropped = true;
        }
    }
    if (anyDropped) {
        replaceComments(value, kept);
    }
}

}  // namespace VELKIndexUtils
