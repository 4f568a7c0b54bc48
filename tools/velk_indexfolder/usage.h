// The help text of velk-indexfolder.
#ifndef VELK_INDEXFOLDER_USAGE_H
#define VELK_INDEXFOLDER_USAGE_H

#include <ostream>

namespace indexfolder {

void printHelp(std::ostream& out);
// The line that follows every usage error.
void printTryHelp(std::ostream& out);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_USAGE_H
