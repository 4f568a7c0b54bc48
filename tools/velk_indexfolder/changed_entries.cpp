#include "changed_entries.h"

#include <velk/indexutils.h>

namespace indexfolder {

namespace {

bool holdsExactly(const Json::Value& list, const Json::Value& entry)
{
    if (!list.isArray()) {
        return false;
    }
    for (const Json::Value& element : list) {
        if (element == entry) {
            return true;
        }
    }
    return false;
}

}  // namespace

Json::Value changedEntriesOf(const Json::Value& newList)
{
    const Json::Value stored = VELKIndexUtils::IndexFolderConfOpen();
    const Json::Value effective = VELKIndexUtils::IndexFolderConfLoad();
    Json::Value changed(Json::arrayValue);
    for (const Json::Value& entry : newList) {
        if (!holdsExactly(stored, entry) && !holdsExactly(effective, entry)) {
            changed.append(entry);
        }
    }
    return changed;
}

}  // namespace indexfolder
