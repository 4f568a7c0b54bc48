// SPDX-License-Identifier: MIT
// The stand-in is built with hidden visibility, so that only the platform
// functions declared in velk_platform.h are exported; their definitions carry
// this mark.
#ifndef VELK_HOST_PLATFORM_EXPORT_H
#define VELK_HOST_PLATFORM_EXPORT_H

#define VELK_PLATFORM_EXPORT __attribute__((visibility("default")))

#endif  // VELK_HOST_PLATFORM_EXPORT_H
