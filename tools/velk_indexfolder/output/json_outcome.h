// SPDX-License-Identifier: MIT
// With --json, standard output always holds exactly one JSON document. A
// command that prints its own (a list, an entry, a report) needs nothing
// from here; for every other outcome (a refusal, a usage error, an internal
// failure, a negative answer) the command ends with the document built here
// from what it told on standard error:
//   {"formatVersion": 1, "error": {...}, "errors": [{...}, ...]}
//   {"formatVersion": 1, "answer": {"message": ...}, ...}
// Nothing is added once the command wrote to standard output, even when that
// write failed half way: a script never reads two documents.
#ifndef VELK_INDEXFOLDER_JSON_OUTCOME_H
#define VELK_INDEXFOLDER_JSON_OUTCOME_H

#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

namespace indexfolder {

// The layout of the error and answer documents.
inline constexpr int kOutcomeDocumentFormat = 1;

// Messages are kept from the start; this tells that the outcome is printed
// as JSON, and which names of files the messages may begin with ("FILE:" or
// "FILE:LINE:COLUMN:"), so that the document gives the place apart.
void printOutcomeAsJson(std::vector<std::string> fileNames);

// Kept by the messages as they are told.
void keepError(std::string_view text);
void keepAnswer(std::string_view text);

// A member that a negative answer's document carries besides the message,
// such as "covered": false.
void addAnswerMember(const char* name, const Json::Value& value);

// The document for an error message: {"message": ...} with "file", "line"
// and "column" where the message begins with a place.
Json::Value errorJson(std::string_view text, const std::vector<std::string>& fileNames);

// Prints the outcome document when it is due; returns the exit status, which
// becomes kExitFailure when the document cannot be written.
int finishOutcome(int status);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_JSON_OUTCOME_H
