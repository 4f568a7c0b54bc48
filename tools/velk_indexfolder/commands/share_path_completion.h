// SPDX-License-Identifier: MIT
// What the bash completion offers for the SHARE_PATH of "find": the share
// paths of the effective list and the folders inside the shares.
// The completion asks for them with a word that no help lists:
//   velk-indexfolder __complete-share-paths PREFIX
#ifndef VELK_INDEXFOLDER_SHARE_PATH_COMPLETION_H
#define VELK_INDEXFOLDER_SHARE_PATH_COMPLETION_H

#include <string>

namespace indexfolder {

inline constexpr char kCompleteSharePathsWord[] = "__complete-share-paths";

// The share paths that begin with `prefix`, sorted, one a line: the paths of
// the effective list, the shares they lie in, every share of the share
// database while `prefix` is within a share name ("/d"), and, once `prefix`
// names a share ("/docs/re"), the folders of its location whose share paths
// begin with it. Only folders inside the shares: a ".." component is not followed,
// nor a link that leads out of them. Hidden folders only when the typed name
// begins with ".".
std::string sharePathCompletions(const std::string& prefix);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_SHARE_PATH_COMPLETION_H
