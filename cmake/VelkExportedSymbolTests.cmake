# SPDX-License-Identifier: MIT
# Tests of what the shared libraries export, registered with CTest: every
# exported symbol of libvelkindexutils is versioned and listed in its Debian
# symbols file (nothing internal leaks, nothing listed is lost); the stand-in
# platform exports exactly the functions of src/platform/velk_platform.h
# under VELKPLATFORM_1; and the check itself rejects planted faults.
set(VELK_SYMBOLS_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_exported_symbols.cmake)
# GNU nm shows symbol versions (--with-symbol-versions); llvm-nm 14, which a
# clang build picks, does not.
set(VELK_SYMBOLS_NM ${CMAKE_NM})
if(CMAKE_NM MATCHES "llvm-nm")
    find_program(VELK_GNU_NM nm)
    if(NOT VELK_GNU_NM)
        message(FATAL_ERROR "GNU nm (binutils) is needed to check the exported symbols")
    endif()
    set(VELK_SYMBOLS_NM ${VELK_GNU_NM})
endif()
set(VELK_SYMBOLS_FILE
    ${PROJECT_SOURCE_DIR}/debian/libvelkindexutils$<TARGET_PROPERTY:velkindexutils,SOVERSION>.symbols)

add_test(NAME velk_exported_symbols
         COMMAND ${CMAKE_COMMAND} -DNM=${VELK_SYMBOLS_NM} -DLIBRARY=$<TARGET_FILE:velkindexutils>
                 -DSYMBOLS_FILE=${VELK_SYMBOLS_FILE}
                 "-DHINT=An intended change of the exported symbols is recorded with scripts/check-abi --update."
                 -P ${VELK_SYMBOLS_CHECK})

if(TARGET velkplatform)
    add_test(NAME velk_platform_exported_symbols
             COMMAND ${CMAKE_COMMAND} -DNM=${VELK_SYMBOLS_NM} -DLIBRARY=$<TARGET_FILE:velkplatform>
                     -DHEADER=${PROJECT_SOURCE_DIR}/src/platform/velk_platform.h
                     -DNODE=VELKPLATFORM_1 -P ${VELK_SYMBOLS_CHECK})
endif()

add_test(NAME velk_exported_symbols_check_rejects_faults
         COMMAND ${CMAKE_COMMAND} -DNM=${VELK_SYMBOLS_NM} -DC_COMPILER=${CMAKE_C_COMPILER}
                 -DLIBRARY=$<TARGET_FILE:velkindexutils> -DSYMBOLS_FILE=${VELK_SYMBOLS_FILE}
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/exported_symbols_check
                 -P ${CMAKE_CURRENT_LIST_DIR}/test_check_exported_symbols.cmake)
