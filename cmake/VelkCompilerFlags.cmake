# SPDX-License-Identifier: MIT
# Warnings and sanitizers for every target of the build.
add_compile_options(-Wall -Wextra)
# 64-bit file offsets, inode numbers and times on 32-bit targets as well: the
# 32-bit stat() and readdir() fail with EOVERFLOW for a folder dated after
# January 2038 or with a large inode number. No effect on 64-bit hosts.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
if(VELK_WERROR)
    add_compile_options(-Werror)
endif()
if(VELK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
