// The commands that only look: list, stored, default and find.
#include <strings.h>

#include <iostream>

#include <velk/indexutils.h>

#include "commands.h"
#include "exit_status.h"
#include "input_list.h"
#include "share_disk_path.h"

namespace indexfolder {

namespace {

// Case is ignored, so "Photo" counts as a media share too. The answer only picks the wording of
// runDefault's error, not whether a rule exists.
bool isMediaShare(const std::string& name)
{
    for (const char* media : {"photo", "music", "video"}) {
        if (strcasecmp(name.c_str(), media) == 0) {
            return true;
        }
    }
    return false;
}

// Why the library found no folder for the path: said as precisely as one
// more read-only look-up allows.
std::string missingFolderText(const std::string& sharePath)
{
    // Refused and UnknownShare return their own text. Only None leaves the switch, and only then
    // does disk.path hold a location to name in the last message.
    const DiskPath disk = diskPathOf(sharePath);
    switch (disk.problem) {
        case DiskPathProblem::Refused:
            return "path '" + sharePath + "' is refused: a '.' or '..' component is not allowed";
        case DiskPathProblem::UnknownShare:
            return "no share named '" + VELKIndexUtils::getShareName(sharePath) + "'";
        case DiskPathProblem::None: break;
    }
    return "no folder " + sharePath + " (" + disk.path + " is not a directory)";
}

}  // namespace

void reportError(const std::string& text)
{
    std::cerr << "velk-indexfolder: " << text << "\n";
}

int runList()
{
    std::cout << VELKIndexUtils::IndexFolderConfLoad().toStyledString();
    return kExitSuccess;
}

int runStored()
{
    std::cout << VELKIndexUtils::IndexFolderConfOpen().toStyledString();
    return kExitSuccess;
}

int runDefault(const Invocation& invocation)
{
    const std::string& share = invocation.arguments.at(0);
    const Json::Value rule =
        VELKIndexUtils::createDefaultShareRule(share.c_str(), invocation.fallback ? TRUE : FALSE);
    // A null rule is an answer, not a failure, hence the negative status. A media share can lack a
    // rule only for want of a usable link, so that message points to --fallback; other names have
    // no default at all.
    if (rule.isNull()) {
        if (!isMediaShare(share)) {
            reportError("no default entry for '" + share +
                        "': only photo, music and video have one");
        } else {
            reportError("no default entry for '" + share +
                        "': its service link does not lead into a share (--fallback gives /" +
                        share + ")");
        }
        return kExitNegative;
    }
    std::cout << rule.toStyledString();
    return kExitSuccess;
}

int runFind(const Invocation& invocation)
{
    const std::string& sharePath = invocation.arguments.at(0);
    // Checked before a list is read or loaded, so a malformed path is reported ahead of any fault
    // in the list file.
    if (sharePath.empty() || sharePath[0] != '/') {
        reportError("SHARE_PATH must begin with '/', as in /photo/2010");
        return kExitUnusable;
    }
    Json::Value folders;
    if (invocation.hasListFile) {
        InputList input = readInputList(invocation.listFile);
        if (!input.ok) {
            reportError(input.error);
            return kExitUnusable;
        }
        folders = std::move(input.list);
    } else {
        folders = VELKIndexUtils::IndexFolderConfLoad();
    }
    const Json::Value* found = nullptr;
    // Three ways out: 1 with an entry prints it, 0 means the folder was looked for in the list and
    // no entry covers it, and anything else is taken as a folder that could not be found. The last
    // two differ in exit status, kExitNegative against kExitUnusable, so a script can tell "not
    // covered" from "bad path".
    const int result = VELKIndexUtils::FindIndexFolderByPath(folders, sharePath.c_str(), &found);
    if (result == 1 && found != nullptr) {
        std::cout << found->toStyledString();
        return kExitSuccess;
    }
    if (result == 0) {
        reportError("no entry covers " + sharePath);
        return kExitNegative;
    }
    reportError(missingFolderText(sharePath));
    return kExitUnusable;
}

}  // namespace indexfolder
