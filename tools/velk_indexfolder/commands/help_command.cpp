// SPDX-License-Identifier: MIT
// help [COMMAND], also "--help" and "COMMAND --help".
#include "commands.h"
#include "exit_status.h"
#include "output/help_text.h"
#include "output/json_outcome.h"
#include "output/json_output.h"
#include "output/standard_streams.h"

namespace indexfolder {

namespace {

// {"formatVersion": 1, "command": null or "apply", "help": "Usage: ..."}
std::string helpJson(const Invocation& invocation, const std::string& text)
{
    Json::Value document(Json::objectValue);
    document["formatVersion"] = kOutcomeDocumentFormat;
    // Null marks the general help, so the member is present in both forms.
    document["command"] =
        invocation.arguments.empty() ? Json::Value() : Json::Value(invocation.arguments.front());
    document["help"] = text;
    return jsonDocument(document);
}

}  // namespace

// Only the first argument is used, and it has to name a known command by the time this runs,
// because the result of commandNamed is dereferenced directly. Json changes just the wrapping:
// both forms carry the same text and end with kExitSuccess.
int runHelp(const Invocation& invocation)
{
    const std::string text = invocation.arguments.empty()
                                 ? generalHelp()
                                 : commandHelp(*commandNamed(invocation.arguments.front()));
    return printAndExit(invocation.has(Option::Json) ? helpJson(invocation, text) : text,
                        kExitSuccess);
}

}  // namespace indexfolder
