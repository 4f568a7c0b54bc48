// SPDX-License-Identifier: MIT
#include "output/entry_table.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "command_interface/velk_command_interface.h"
#include "output/display_width.h"
#include "output/json_output.h"
#include "output/json_words.h"

namespace indexfolder {

namespace {

using Row = std::array<std::string, 4>;

const Row kHeader = {"PATH", "NAME", "MEDIA", "DEFAULT"};
const char* const kMediaTypes[] = {"photo", "music", "video"};

bool isTrue(const Json::Value& entry, const char* member)
{
    const Json::Value* value = memberOf(entry, member);
    return value != nullptr && value->isBool() && value->asBool();
}

}  // namespace

bool printsAsItself(const std::string& text)
{
    if (text.empty() || !VELKIndexUtils::isValidUtf8(text)) {
        return false;
    }
    // C0 controls and DEL, and the C1 controls (U+0080-U+009F, in UTF-8 0xC2
    // then 0x80-0x9F): U+009B alone starts a control sequence on some
    // terminals, so a name must not print it raw.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const bool c1 = byte == 0xC2 && at + 1 < text.size() &&
                        static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7f || c1) {
            return false;
        }
    }
    return true;
}

namespace {

// A string member as itself; anything else as JSON; "-" when missing.
std::string textCell(const Json::Value& entry, const char* member)
{
    const Json::Value* value = memberOf(entry, member);
    if (value == nullptr) {
        return "-";
    }
    if (value->isString() && printsAsItself(value->asString())) {
        return value->asString();
    }
    return compactJson(*value);
}

Row rowOf(const Json::Value& element)
{
    if (!element.isObject()) {
        return {compactJson(element), "(not an entry)", "", ""};
    }
    return {textCell(element, "path"), textCell(element, "name"), mediaText(element),
            isTrue(element, "default") ? "yes" : "no"};
}

void appendRow(std::string& table, const Row& row, const std::array<std::size_t, 4>& widths)
{
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
        line += row[column];
        if (column + 1 < row.size()) {
            line.append(widths[column] - displayWidth(row[column]) + 2, ' ');
        }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    table += line + "\n";
}

std::string entryTable(const Json::Value& list)
{
    if (!list.isArray()) {
        return "(not a list: " + compactJson(list) + ")\n";
    }
    if (list.empty()) {
        return "(no entries)\n";
    }
    std::vector<Row> rows;
    rows.reserve(list.size());
    std::array<std::size_t, 4> widths{};
    for (std::size_t column = 0; column < kHeader.size(); ++column) {
        widths[column] = displayWidth(kHeader[column]);
    }
    for (const Json::Value& element : list) {
        rows.push_back(rowOf(element));
        for (std::size_t column = 0; column < widths.size(); ++column) {
            widths[column] = std::max(widths[column], displayWidth(rows.back()[column]));
        }
    }
    std::string table;
    appendRow(table, kHeader, widths);
    for (const Row& row : rows) {
        appendRow(table, row, widths);
    }
    return table;
}

}  // namespace

std::string mediaText(const Json::Value& entry)
{
    std::string media;
    for (const char* type : kMediaTypes) {
        if (isTrue(entry, type)) {
            media += (media.empty() ? "" : ",") + std::string(type);
        }
    }
    return media.empty() ? "-" : media;
}

std::string entryLabel(const Json::Value& entry)
{
    const Json::Value* path = memberOf(entry, "path");
    if (path != nullptr && path->isString() && printsAsItself(path->asString())) {
        return path->asString();
    }
    return compactJson(entry);
}

std::string listView(const Json::Value& list, bool json)
{
    return json ? jsonDocument(list) : entryTable(list);
}

std::string entryView(const Json::Value& entry, bool json)
{
    if (json) {
        return jsonDocument(entry);
    }
    Json::Value list(Json::arrayValue);
    list.append(entry);
    return entryTable(list);
}

}  // namespace indexfolder
