// SPDX-License-Identifier: MIT
// The exported effective list: made from the stored list as read now (see
// config/effective_list.h).
#include <velk/indexutils.h>

#include "config/effective_list.h"

namespace VELKIndexUtils {

Json::Value IndexFolderConfLoad()
{
    return effectiveListOf(IndexFolderConfOpen());
}

}  // namespace VELKIndexUtils
