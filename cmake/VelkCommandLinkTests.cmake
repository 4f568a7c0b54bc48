# SPDX-License-Identifier: MIT
# Tests that velk-indexfolder runs the shared library's code, registered with
# CTest: it holds no copy of the library's functions and imports under the
# private node of this release exactly what the library exports there; the
# check catches a copy and a node of another release; and the loader refuses
# to start the command over the library of the next release. Needs
# VELK_SYMBOLS_NM from VelkExportedSymbolTests.cmake.
if(NOT TARGET velk-indexfolder OR NOT TARGET velkindexutils_next_release)
    return()
endif()

set(VELK_PRIVATE_NODE VELKINDEXUTILS_PRIVATE_${PROJECT_VERSION})
set(VELK_COMMAND_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_command_uses_library.cmake)

add_test(NAME velk_command_uses_the_library
         COMMAND ${CMAKE_COMMAND} -DNM=${VELK_SYMBOLS_NM} -DCOMMAND=$<TARGET_FILE:velk-indexfolder>
                 -DLIBRARY=$<TARGET_FILE:velkindexutils> -DNODE=${VELK_PRIVATE_NODE}
                 -P ${VELK_COMMAND_CHECK})

# The internals linked statically, as the command once was: a copy.
add_test(NAME velk_command_check_rejects_a_copy
         COMMAND ${CMAKE_COMMAND} -DNM=${VELK_SYMBOLS_NM}
                 -DCOMMAND=$<TARGET_FILE:velkindexutils_internal>
                 -DLIBRARY=$<TARGET_FILE:velkindexutils> -DNODE=${VELK_PRIVATE_NODE}
                 -P ${VELK_COMMAND_CHECK})
set_tests_properties(velk_command_check_rejects_a_copy PROPERTIES PASS_REGULAR_EXPRESSION
    "defines the library's function VELKIndexUtils::applyIndexFolders")

# This release's command against the next release's library.
add_test(NAME velk_command_check_rejects_another_node
         COMMAND ${CMAKE_COMMAND} -DNM=${VELK_SYMBOLS_NM} -DCOMMAND=$<TARGET_FILE:velk-indexfolder>
                 -DLIBRARY=$<TARGET_FILE:velkindexutils_next_release>
                 -DNODE=VELKINDEXUTILS_PRIVATE_${VELK_NEXT_RELEASE}
                 -P ${VELK_COMMAND_CHECK})
set_tests_properties(velk_command_check_rejects_another_node PROPERTIES PASS_REGULAR_EXPRESSION
    "under ${VELK_PRIVATE_NODE}, not VELKINDEXUTILS_PRIVATE_${VELK_NEXT_RELEASE}")

string(REPLACE ";" " " velk_emulator_words "${CMAKE_CROSSCOMPILING_EMULATOR}")
add_test(NAME velk_command_refuses_another_release
         COMMAND ${CMAKE_COMMAND} -DCOMMAND=$<TARGET_FILE:velk-indexfolder>
                 -DOWN=$<TARGET_FILE_DIR:velkindexutils>
                 -DOTHER=$<TARGET_FILE_DIR:velkindexutils_next_release>
                 -DNODE=${VELK_PRIVATE_NODE} "-DEMULATOR=${velk_emulator_words}"
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_command_refuses_release.cmake)
