// Exit statuses of velk-indexfolder.
#ifndef VELK_INDEXFOLDER_EXIT_STATUS_H
#define VELK_INDEXFOLDER_EXIT_STATUS_H

namespace indexfolder {

inline constexpr int kExitSuccess = 0;
// A negative answer (no default entry, no covering entry), or an apply whose
// list could not be stored.
inline constexpr int kExitNegative = 1;
// A usage error or an input that cannot be used; for find also a folder or
// share that does not exist. Nothing was changed.
inline constexpr int kExitUnusable = 2;

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_EXIT_STATUS_H
