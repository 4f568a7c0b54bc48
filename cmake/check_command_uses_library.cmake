# SPDX-License-Identifier: MIT
# Checks that velk-indexfolder runs the library's code and holds no copy of
# it. Run as
#   cmake -DNM=<GNU nm> -DCOMMAND=<program or archive> -DLIBRARY=<libvelkindexutils.so>
#         -DNODE=<private version node> -P check_command_uses_library.cmake
# For stripped files, -DCOMMAND_SYMBOLS=<file> and -DLIBRARY_SYMBOLS=<file>
# name their detached debug files, which keep the full symbol tables; the
# dynamic symbols are read from COMMAND and LIBRARY themselves. Two rules:
#  - COMMAND defines none of the library's functions: no strong (T or t)
#    symbol of the library's namespace VELKIndexUtils that LIBRARY defines
#    too. The weak copies of inline functions and templates do not count.
#  - COMMAND imports under the private node NODE exactly what LIBRARY exports
#    there, and nothing under the private node of another release.
# Prints what is wrong and fails.
cmake_minimum_required(VERSION 3.16)

foreach(required NM COMMAND LIBRARY NODE)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_command_uses_library.cmake needs -D${required}=...")
    endif()
endforeach()

# Lines of `nm <options> <file>`, demangled, one list item each.
function(symbol_lines file out)
    execute_process(COMMAND ${NM} -C ${ARGN} ${file}
                    RESULT_VARIABLE result OUTPUT_VARIABLE table ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${file}:\n${error}")
    endif()
    # Semicolons in a demangled name would split the list.
    string(REPLACE ";" "\\;" table "${table}")
    string(REPLACE "\n" ";" lines "${table}")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The strong function definitions of the library's namespace in `file`.
# A file without any strong function (stripped, or the wrong debug file)
# proves nothing and fails.
function(library_functions file out)
    symbol_lines(${file} lines --defined-only)
    set(names "")
    set(strong_functions 0)
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^[0-9a-fA-F]+ [Tt] (.+)$")
            continue()
        endif()
        set(name "${CMAKE_MATCH_1}")
        math(EXPR strong_functions "${strong_functions} + 1")
        if(name MATCHES "^VELKIndexUtils::")
            list(APPEND names "${name}")
        endif()
    endforeach()
    if(strong_functions EQUAL 0)
        message(FATAL_ERROR "${file} has no symbol table to read (stripped?)")
    endif()
    list(REMOVE_DUPLICATES names)
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED COMMAND_SYMBOLS)
    set(COMMAND_SYMBOLS ${COMMAND})
endif()
if(NOT DEFINED LIBRARY_SYMBOLS)
    set(LIBRARY_SYMBOLS ${LIBRARY})
endif()

set(report "")
string(REPLACE "." "\\." node_pattern "${NODE}")

library_functions(${LIBRARY_SYMBOLS} defined_by_library)
if(NOT defined_by_library)
    message(FATAL_ERROR "${LIBRARY_SYMBOLS} defines no function of VELKIndexUtils")
endif()
library_functions(${COMMAND_SYMBOLS} defined_by_command)
foreach(name IN LISTS defined_by_command)
    if(name IN_LIST defined_by_library)
        string(APPEND report "  defines the library's function ${name}\n")
    endif()
endforeach()

# What the library exports under NODE, and what the command imports under
# any private node.
symbol_lines(${LIBRARY} exported_lines -D --defined-only --with-symbol-versions)
set(exported "")
foreach(line IN LISTS exported_lines)
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+[^@])@@?${node_pattern}$")
        list(APPEND exported "${CMAKE_MATCH_1}")
    endif()
endforeach()
symbol_lines(${COMMAND} imported_lines -D --undefined-only --with-symbol-versions)
set(imported "")
foreach(line IN LISTS imported_lines)
    if(NOT line MATCHES "^ *U (.+)@(VELKINDEXUTILS_PRIVATE_[A-Za-z0-9_.]+)$")
        continue()
    endif()
    if(CMAKE_MATCH_2 STREQUAL NODE)
        list(APPEND imported "${CMAKE_MATCH_1}")
    else()
        string(APPEND report "  imports ${CMAKE_MATCH_1} under ${CMAKE_MATCH_2}, not ${NODE}\n")
    endif()
endforeach()
foreach(name IN LISTS imported)
    if(NOT name IN_LIST exported)
        string(APPEND report "  imports ${name}, which the library does not export under ${NODE}\n")
    endif()
endforeach()
foreach(name IN LISTS exported)
    if(NOT name IN_LIST imported)
        string(APPEND report
               "  the library exports ${name} under ${NODE}, which the command does not use\n")
    endif()
endforeach()

if(report)
    message(FATAL_ERROR "${COMMAND} against ${LIBRARY}:\n${report}"
            "The private node lists exactly what velk-indexfolder calls beyond the public API "
            "(cmake/velkindexutils.map.in); the command links the shared library alone.")
endif()
list(LENGTH imported imported_count)
message(STATUS "${COMMAND}: no copy of the library's functions; "
               "${imported_count} functions imported under ${NODE}, all it exports there")
