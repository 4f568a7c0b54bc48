// SPDX-License-Identifier: MIT
// find: the entry that covers a folder, or why there is none.
#include <utility>

#include <velk/indexutils.h>

#include "commands.h"
#include "command_interface/velk_command_interface.h"
#include "output/entry_table.h"
#include "exit_status.h"
#include "input/input_list.h"
#include "output/json_outcome.h"
#include "input/list_rules.h"
#include "output/messages.h"
#include "output/standard_streams.h"
#include "stored_file/stored_read.h"

namespace indexfolder {

namespace {

// Why the library gave no answer for the folder, from one more read-only
// look at it.
std::string noFolderText(const std::string& sharePath)
{
    VELKIndexUtils::ShareRecordCache shares;
    const VELKIndexUtils::FolderState state = VELKIndexUtils::folderStateOfPath(sharePath, shares);
    std::string text = sharePath + ": " + VELKIndexUtils::describe(state);
    if (const auto diskPath = shares.diskPathOf(sharePath)) {
        text += " (" + *diskPath + ")";
    }
    return text;
}

// The effective list, or the FILE of --list; `printed` is the list whose
// entry at the same index is printed: for the effective list, the entry as
// it is stored, so that an apply takes it as a changed entry of the stored
// list.
bool readListToSearch(const Invocation& invocation, Json::Value& folders, Json::Value& printed)
{
    if (!invocation.has(Option::ListFile)) {
        const StoredRead read = readStoredFileWarned();
        printed = effectiveListAsStored(read.list);
        folders = VELKIndexUtils::effectiveListOf(Json::Value(read.list));
        return true;
    }
    InputList input = readInputList(invocation.listFile, invocation.maxInputBytes);
    for (const std::string& problem : input.problems) {
        reportError(problem);
    }
    folders = std::move(input.list);
    printed = folders;
    return input.ok;
}

const Json::Value& printedEntry(const Json::Value& folders, const Json::Value& printed,
                                const Json::Value* found)
{
    for (Json::ArrayIndex i = 0; i < folders.size() && i < printed.size(); ++i) {
        if (&folders[i] == found) {
            return printed[i];
        }
    }
    return *found;
}

}  // namespace

int runFind(const Invocation& invocation)
{
    const std::string& sharePath = invocation.arguments.at(0);
    const std::string problem = sharePathProblem(sharePath);
    if (!problem.empty()) {
        reportError("SHARE_PATH '" + sharePath + "' " + problem + "; it is a share path such as " +
                    "/photo/2024/trip");
        return kExitUnusable;
    }
    Json::Value folders;
    Json::Value printed;
    if (!readListToSearch(invocation, folders, printed)) {
        return kExitUnusable;
    }
    const Json::Value* found = nullptr;
    switch (VELKIndexUtils::FindIndexFolderByPath(folders, sharePath.c_str(), &found)) {
        case 1:
            return invocation.has(Option::Quiet)
                       ? kExitSuccess
                       : printAndExit(entryView(invocation.has(Option::Json)
                                                    ? printedEntry(folders, printed, found)
                                                    : *found,
                                                invocation.has(Option::Json)),
                                      kExitSuccess);
        case 0:
            addAnswerMember("covered", false);
            addAnswerMember("sharePath", sharePath);
            reportAnswer("no entry covers " + sharePath);
            return kExitNegative;
        default: reportError(noFolderText(sharePath)); return kExitUnusable;
    }
}

}  // namespace indexfolder
