# SPDX-License-Identifier: MIT
# Compiler settings of the build: the warnings of this project's own targets,
# and the file-offset width and sanitizers of everything it compiles.

# velk_warnings(<target>...): -Wall -Wextra for each target of this project,
# with -Werror when VELK_WERROR is on (the presets of the scripts set it).
# Set per target rather than for the whole directory tree, so that a project
# that builds this one inside its own keeps its own warnings, and code that
# is not ours is never compiled with -Werror.
function(velk_warnings)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${VELK_WERROR}>:-Werror>)
    endforeach()
endfunction()

# 64-bit file offsets, inode numbers and times on 32-bit targets as well: the
# 32-bit stat() and readdir() fail with EOVERFLOW for a folder dated after
# January 2038 or with a large inode number. No effect on 64-bit hosts.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
if(VELK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
