// SPDX-License-Identifier: MIT
// The quick reading of a plain JSON text is the library's (json/plain_reader.h).
#ifndef VELK_INDEXFOLDER_PLAIN_JSON_H
#define VELK_INDEXFOLDER_PLAIN_JSON_H

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

using VELKIndexUtils::json::readPlainJson;

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_PLAIN_JSON_H
