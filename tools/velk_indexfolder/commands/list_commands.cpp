// SPDX-License-Identifier: MIT
// The commands that print lists and default entries: list, stored, default.
#include <utility>

#include <velk/indexutils.h>

#include "commands.h"
#include "command_interface/velk_command_interface.h"
#include "output/entry_table.h"
#include "exit_status.h"
#include "output/messages.h"
#include "output/standard_streams.h"
#include "stored_file/stored_file_health.h"
#include "stored_file/stored_read.h"

namespace indexfolder {

namespace {

// What the library reads from the stored file is printed even when the
// file is damaged; the status tells that it is not a faithful copy.
int printStoredDerived(const Invocation& invocation, const Json::Value& list,
                       const StoredFileHealth& health)
{
    return printAndExit(listView(list, invocation.has(Option::Json)),
                        health.trustworthy() ? kExitSuccess : kExitNegative);
}

}  // namespace

int runList(const Invocation& invocation)
{
    StoredRead read = readStoredFileWarned();
    // The JSON is input for an apply: its entries as they are stored, so
    // that applying it changes nothing. The table shows the library's view.
    Json::Value effective = invocation.has(Option::Json)
                                ? effectiveListAsStored(read.list)
                                : VELKIndexUtils::effectiveListOf(std::move(read.list));
    return printStoredDerived(invocation, effective, read.health);
}

int runStored(const Invocation& invocation)
{
    const StoredRead read = readStoredFileWarned();
    return printStoredDerived(invocation, read.list, read.health);
}

int runDefault(const Invocation& invocation)
{
    const std::string& share = invocation.arguments.at(0);
    const Json::Value rule = VELKIndexUtils::createDefaultShareRule(
        share.c_str(), invocation.has(Option::Fallback) ? TRUE : FALSE);
    if (!rule.isNull()) {
        return printAndExit(entryView(rule, invocation.has(Option::Json)), kExitSuccess);
    }
    // With the fallback the library gives an entry for every media share,
    // and still none for any other share.
    if (VELKIndexUtils::createDefaultShareRule(share.c_str(), TRUE).isNull()) {
        reportAnswer("no default entry for '" + share + "': only photo, music and video have one");
    } else {
        reportAnswer("no default entry for '" + share +
                     "': its service link does not lead into a share (--fallback gives /" + share +
                     ")");
    }
    return kExitNegative;
}

}  // namespace indexfolder
