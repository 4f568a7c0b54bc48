// SPDX-License-Identifier: MIT
// Uses the installed library through its public header only: the share path
// helpers, the default entry of a share that has none, and the change
// detection of an apply, none of which touches a file. Prints what failed
// and exits with 1, or prints "consumer ok".
#include <velk/indexutils.h>

#include <iostream>
#include <string>

namespace {

int failures = 0;

void check(bool holds, const std::string& what)
{
    if (!holds) {
        std::cerr << "failed: " << what << "\n";
        ++failures;
    }
}

Json::Value entry(const char* path)
{
    Json::Value value(Json::objectValue);
    value["path"] = path;
    value["photo"] = true;
    return value;
}

}  // namespace

int main()
{
    using namespace VELKIndexUtils;

    check(getShareName("/photo/2010/trip") == "photo", "getShareName");
    check(getFolderPath("/photo/2010/trip") == "2010/trip", "getFolderPath");
    check(getVolumePath("/vol1/photo/2010") == "/vol1", "getVolumePath");
    check(appendPath("/vol1/photo/", "/2010") == "/vol1/photo/2010", "appendPath");
    check(IsEqualOrSubPath("/photo/2010", "/photo") && !IsEqualOrSubPath("/photos", "/photo"),
          "IsEqualOrSubPath");
    check(createDefaultShareRule("docs", TRUE).isNull(), "createDefaultShareRule of a plain share");

    IndexFolderAction action;
    action.oldFolders.append(entry("/photo/2010"));
    action.oldFolders.append(entry("/music/live"));
    action.newFolders.append(entry("/photo/2010"));
    action.changedFolders.append(entry("/photo/2010"));
    action.changedFolders.append(entry("/video/new"));
    action.setUpdatedIndexFolders();
    action.setDeletedIndexFolders();
    check(action.addedFolders.size() == 1 && action.addedFolders[0]["path"] == "/video/new",
          "added entries");
    check(action.updatedFolders.size() == 1 && action.updatedFolders[0]["path"] == "/photo/2010",
          "updated entries");
    check(action.deletedFolders.size() == 1 && action.deletedFolders[0]["path"] == "/music/live",
          "deleted entries");

    if (failures != 0) {
        return 1;
    }
    std::cout << "consumer ok\n";
    return 0;
}
