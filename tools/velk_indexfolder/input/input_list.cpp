// SPDX-License-Identifier: MIT
#include "input/input_list.h"

#include "input/input_text.h"
#include "output/json_words.h"
#include "input/strict_json.h"
#include "input/text_lines.h"

namespace indexfolder {

namespace {

// Loads one list in stages: text, strict JSON, array shape, list rules. The first three stop at
// their first problem, while the list rules may report several at once. The text stays in the
// InputList because problems are found as byte offsets and become line and column only when they
// are worded.
void refuse(InputList& input, const std::string& problem)
{
    input.ok = false;
    input.problems.push_back(problem);
}

void refuseAt(InputList& input, std::size_t offset, const std::string& what)
{
    refuse(input, locationText(input.name, TextLines(input.text).positionOf(offset)) + ": " + what);
}

}  // namespace

InputList readInputList(const std::string& source, std::size_t limit, InputShape shape)
{
    InputList input;
    input.name = inputName(source);
    InputText read = readInputText(source, limit);
    // Moved before the switch, since refuseAt works out positions from input.text.
    input.text = std::move(read.text);
    switch (read.outcome) {
        case InputText::Outcome::Read: break;
        case InputText::Outcome::TooLarge:
            // The text was cut at the limit, so its size is the offset where the input went over.
            refuseAt(input, input.text.size(), tooLargeText(limit));
            return input;
        case InputText::Outcome::TooLargeFile:
            // Nothing was read, so there is no position to give.
            refuse(input, input.name + ": " + read.error);
            return input;
        case InputText::Outcome::NoJson: refuseAt(input, read.at, read.error); return input;
        case InputText::Outcome::Unreadable:
            refuse(input, input.name + ": cannot read: " + read.error);
            return input;
    }
    if (const auto problem = parseStrictJson(input.text, input.list)) {
        refuseAt(input, problem->offset, problem->what);
        return input;
    }
    // With InputShape::List a lone object is not wrapped and is refused just below.
    if (shape == InputShape::ListOrEntry && input.list.isObject()) {
        Json::Value entries(Json::arrayValue);
        entries.append(std::move(input.list));
        input.list = std::move(entries);
    }
    if (!input.list.isArray()) {
        refuseAt(input, static_cast<std::size_t>(input.list.getOffsetStart()),
                 std::string("expected an array of index folder entries, found ") +
                     jsonTypeName(input.list));
        return input;
    }
    input.ok = true;
    // Runs once the list is in its final place, as the paths are views into it. addProblems can
    // only take ok back.
    addProblems(input, listProblems(input.list, &input.paths));
    return input;
}

void addProblems(InputList& input, const std::vector<ListProblem>& problems)
{
    if (problems.empty()) {
        return;
    }
    input.ok = false;
    const TextLines lines(input.text);
    for (std::size_t i = 0; i < problems.size() && i < kMaxReportedProblems; ++i) {
        // Each `at` must point into the value parsed from input.text, or the offset means nothing
        // there.
        const auto offset = static_cast<std::size_t>(problems[i].at->getOffsetStart());
        input.problems.push_back(locationText(input.name, lines.positionOf(offset)) + ": " +
                                 problems[i].what);
    }
    // With 25 problems, 20 are listed and this line counts the other 5.
    if (problems.size() > kMaxReportedProblems) {
        input.problems.push_back(input.name + ": " +
                                 std::to_string(problems.size() - kMaxReportedProblems) +
                                 " more problems not shown");
    }
}

}  // namespace indexfolder
