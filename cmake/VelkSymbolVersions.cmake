# SPDX-License-Identifier: MIT
# velk_apply_symbol_versions(<target> <release>): exports the library's
# functions under their symbol versions, from cmake/velkindexutils.map.in,
# and keeps every other symbol local. The map is configured for <release>
# first: its private node is VELKINDEXUTILS_PRIVATE_<release>.
function(velk_apply_symbol_versions target release)
    set(VELK_RELEASE ${release})
    # The private node names functions that take a size_t by their demangled
    # names, which spell the type as the target defines it.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(VELK_SIZE_T_NAME "unsigned long")
    else()
        set(VELK_SIZE_T_NAME "unsigned int")
    endif()
    set(script ${PROJECT_BINARY_DIR}/generated/${target}.map)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/velkindexutils.map.in ${script} @ONLY)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

