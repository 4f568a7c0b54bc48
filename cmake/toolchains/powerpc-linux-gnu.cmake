# SPDX-License-Identifier: MIT
# Cross-build for the device: Linux on 32-bit big-endian PowerPC, with
# Debian's powerpc-linux-gnu compilers. Test programs run under qemu-user, so
# ctest on the build host runs the target's binaries.
#
# jsoncpp and GoogleTest built for the target live in their own prefix; pass
# it as -DVELK_DEVICE_PREFIX=<dir> (scripts/test-device does).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(VELK_TARGET_TRIPLE powerpc-linux-gnu)
# The target's C library and C++ runtime as Debian's cross packages install them.
set(VELK_TARGET_SYSROOT /usr/${VELK_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${VELK_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELK_TARGET_TRIPLE}-g++)

set(VELK_DEVICE_PREFIX "" CACHE PATH
    "Prefix holding the libraries built for the device (jsoncpp, GoogleTest)")
# try_compile projects read this file again; hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELK_DEVICE_PREFIX)

# Libraries, headers and CMake packages come from the target's prefixes only,
# so nothing built for the host is picked up; programs come from the host.
# Appended to, so that -DCMAKE_FIND_ROOT_PATH=<dir> adds a prefix of its own.
list(APPEND CMAKE_FIND_ROOT_PATH ${VELK_DEVICE_PREFIX} ${VELK_TARGET_SYSROOT})
if(VELK_DEVICE_PREFIX)
    list(APPEND CMAKE_PREFIX_PATH ${VELK_DEVICE_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-ppc comes with Debian's qemu-user; -L makes it load the target's
# dynamic loader and libraries from the sysroot. Binaries of the build tree
# find their libraries through their build RPATH; installed ones find jsoncpp
# in the prefix, which stands for the device's system library folder, through
# LD_LIBRARY_PATH.
find_program(VELK_QEMU_PPC NAMES qemu-ppc qemu-ppc-static NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELK_QEMU_PPC)
    message(FATAL_ERROR "qemu-ppc not found: install Debian's qemu-user to run the device's tests")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELK_QEMU_PPC} -L ${VELK_TARGET_SYSROOT})
if(VELK_DEVICE_PREFIX)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LD_LIBRARY_PATH=${VELK_DEVICE_PREFIX}/lib)
endif()
