# SPDX-License-Identifier: MIT
# Checks the dynamic symbol table of a shared library: every exported symbol
# carries a symbol version, and the library exports exactly the symbols it
# should, each under the version it should. Run as
#   cmake -DNM=<nm> -DLIBRARY=<file> -DSYMBOLS_FILE=<dpkg symbols file> -P check_exported_symbols.cmake
# where the symbols file lists every symbol as "NAME@VERSION" (the Debian
# symbols file of the package), except for a private node, which one line
# "(symver|optional)NODE" covers whole (every symbol exported under NODE, and
# NODE itself, which must be exported), or as
#   cmake -DNM=<nm> -DLIBRARY=<file> -DHEADER=<C header> -DNODE=<version> -P ...
# where every function the C header declares is exported under NODE and
# nothing else is. Prints what is wrong, and -DHINT=<text> if given, and fails.
cmake_minimum_required(VERSION 3.16)

foreach(required NM LIBRARY)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_exported_symbols.cmake needs -D${required}=...")
    endif()
endforeach()

# What should be exported, as "NAME@VERSION" (demangled names).
set(expected "")
set(whole_nodes "")
set(report "")
if(DEFINED SYMBOLS_FILE)
    file(STRINGS ${SYMBOLS_FILE} lines)
    foreach(line IN LISTS lines)
        if(line MATCHES "^ \\(symver[|a-z]*\\)([A-Za-z0-9_.]+) [^ ]+$")
            set(node ${CMAKE_MATCH_1})
            if(NOT node MATCHES "_PRIVATE_")
                string(APPEND report "  a public node is listed whole instead of by symbol: ${node}\n")
            endif()
            list(APPEND whole_nodes ${node})
            list(APPEND expected "${node}@${node}")
        elseif(line MATCHES "^ \\(c\\+\\+\\)\"(.+)\" [^ ]+$")
            list(APPEND expected "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^ ([^ ]+) [^ ]+$")
            list(APPEND expected "${CMAKE_MATCH_1}")
        endif()
    endforeach()
elseif(DEFINED HEADER AND DEFINED NODE)
    # Declarations start at the beginning of a line with their return type.
    file(STRINGS ${HEADER} lines REGEX "^[A-Za-z][A-Za-z0-9_ *]*[ *]([A-Za-z_][A-Za-z0-9_]*)\\(")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)\\(" declared "${line}")
        list(APPEND expected "${CMAKE_MATCH_1}@${NODE}")
    endforeach()
    list(APPEND expected "${NODE}@${NODE}")
else()
    message(FATAL_ERROR "check_exported_symbols.cmake needs -DSYMBOLS_FILE=... or -DHEADER=... -DNODE=...")
endif()
if(NOT expected)
    message(FATAL_ERROR "no expected symbols found")
endif()

execute_process(COMMAND ${NM} -D --defined-only --with-symbol-versions -C ${LIBRARY}
                RESULT_VARIABLE result OUTPUT_VARIABLE table ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}:\n${error}")
endif()

# What is exported, in the same form. A version node shows as an absolute
# symbol of its own name; the default version of a name is marked "@@".
set(exported "")
set(unversioned "")
string(REPLACE "\n" ";" table_lines "${table}")
foreach(line IN LISTS table_lines)
    if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
        continue()
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(symbol "${CMAKE_MATCH_2}")
    if(symbol MATCHES "^(.*[^@])@@?([A-Za-z0-9_.]+)$")
        list(APPEND exported "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
    elseif(kind STREQUAL "A")
        list(APPEND exported "${symbol}@${symbol}")
    else()
        list(APPEND unversioned "${symbol}")
    endif()
endforeach()

set(not_expected ${exported})
list(REMOVE_ITEM not_expected ${expected})
foreach(node IN LISTS whole_nodes)
    string(REPLACE "." "\\." node_pattern "${node}")
    list(FILTER not_expected EXCLUDE REGEX "@${node_pattern}$")
endforeach()
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})

foreach(symbol IN LISTS unversioned)
    string(APPEND report "  exported without a version: ${symbol}\n")
endforeach()
foreach(symbol IN LISTS not_expected)
    string(APPEND report "  exported but not listed: ${symbol}\n")
endforeach()
foreach(symbol IN LISTS missing)
    string(APPEND report "  listed but not exported: ${symbol}\n")
endforeach()
if(report)
    if(DEFINED HINT)
        string(APPEND report "${HINT}\n")
    endif()
    message(FATAL_ERROR "${LIBRARY}: the exported symbols are not the listed ones:\n${report}")
endif()
list(LENGTH exported exported_count)
message(STATUS "${LIBRARY}: ${exported_count} symbols, each exported under its listed version")
