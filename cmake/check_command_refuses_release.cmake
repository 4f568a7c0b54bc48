# SPDX-License-Identifier: MIT
# Shows that velk-indexfolder starts only with the library of its own
# release. Run as
#   cmake -DCOMMAND=<velk-indexfolder> -DOWN=<folder of this release's library>
#         -DOTHER=<folder of another release's library> -DNODE=<the command's private node>
#         [-DEMULATOR=<words>] -P check_command_refuses_release.cmake
# The command answers --version over its own release's library, and the
# loader refuses to start it over the other's, naming the missing node.
cmake_minimum_required(VERSION 3.16)

separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")

# Under qemu-user the guest's library path is the emulator's own -E
# LD_LIBRARY_PATH, which overrides the environment: the folder goes in front
# of it there, with a later -E.
set(emulator_libraries "")
foreach(word IN LISTS emulator)
    if(word MATCHES "^LD_LIBRARY_PATH=(.+)$")
        set(emulator_libraries ":${CMAKE_MATCH_1}")
    endif()
endforeach()

function(run_over folder)
    set(library_path_option "")
    if(emulator)
        set(library_path_option -E LD_LIBRARY_PATH=${folder}${emulator_libraries})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${folder}
                            ${emulator} ${library_path_option} ${COMMAND} --version
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(result "${result}" PARENT_SCOPE)
    set(output "${out}${err}" PARENT_SCOPE)
endfunction()

run_over(${OWN})
if(NOT result EQUAL 0 OR NOT output MATCHES "^velk-indexfolder ")
    message(FATAL_ERROR "over its own release's library (${OWN}) the command failed (${result}):\n${output}")
endif()

run_over(${OTHER})
string(FIND "${output}" "version `${NODE}' not found" named)
if(result EQUAL 0 OR named EQUAL -1)
    message(FATAL_ERROR "over another release's library (${OTHER}) the command was not refused "
                        "for lack of ${NODE} (${result}):\n${output}")
endif()
message(STATUS "the command starts over its own release's library and is refused over "
               "another's:\n${output}")
