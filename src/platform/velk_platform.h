/* SPDX-License-Identifier: MIT */
/* The system's share service and utility library, as this library calls
 * them. On the device these come from the platform's own libraries; on a
 * development host from the stand-in in src/platform/host/. */
#ifndef VELK_PLATFORM_H
#define VELK_PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The share service's record of one share. Only name, location and status
 * are used here; the platform's record may carry more fields after them. */
typedef struct ShareRecord {
    char* name;
    char* location;
    uint32_t status;
} ShareRecord;

/* Bit of ShareRecord.status that marks a share holding index folders. */
#define SHARE_STATUS_INDEX_FOLDER 0x20u

typedef struct ShareDB ShareDB; /* opaque handle */

/* Share service. */
int VELKShareGet(const char* name, ShareRecord** record);
void VELKShareFree(ShareRecord* record);
int VELKShareSet(const char* name, ShareRecord* record, int flags);
ShareDB* VELKShareDBOpen(void);
int VELKShareDBCursorGet(ShareDB* db, ShareRecord** record);
void VELKShareDBClose(ShareDB* db);
int VELKShareBinPathGet(const char* location, char* binPath, int size);

/* Utility library. */
int DORVUExec(const char* path, const char* arg1, const char* arg2, const char* arg3,
              const char* arg4);
int DORVUErrGet(void);
int DORVUProcSignalByPidFile(const char* pidFile, int signal);

#ifdef __cplusplus
}
#endif

#endif /* VELK_PLATFORM_H */
