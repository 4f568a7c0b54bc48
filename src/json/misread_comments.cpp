// SPDX-License-Identifier: MIT
#include "json/misread_comments.h"

#include <array>

#include "json/lexical_pass.h"

namespace VELKIndexUtils::json {

namespace {

constexpr std::array<Json::CommentPlacement, 3> kPlacements = {
    Json::commentBefore, Json::commentAfterOnSameLine, Json::commentAfter};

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
        if (isJsonWhitespace(comment[at])) {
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

bool mayHoldMisreadComment(std::string_view text)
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

}  // namespace VELKIndexUtils::json
