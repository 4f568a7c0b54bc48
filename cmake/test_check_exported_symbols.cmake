# SPDX-License-Identifier: MIT
# Shows that check_exported_symbols.cmake fails where it must: run by ctest as
#   cmake -DNM=<nm> -DC_COMPILER=<cc> -DLIBRARY=<libvelkindexutils> -DSYMBOLS_FILE=<its list>
#         -DWORK=<folder> -P test_check_exported_symbols.cmake
# Each case hands the check a list or a library that is wrong in one way and
# expects the check to fail naming that fault.
cmake_minimum_required(VERSION 3.16)

set(checker ${CMAKE_CURRENT_LIST_DIR}/check_exported_symbols.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")

# Runs the check with the arguments given; records a failure unless it
# fails with `message` in its output.
function(expect_rejection title message)
    execute_process(COMMAND ${CMAKE_COMMAND} -DNM=${NM} ${ARGN} -P ${checker}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${out}${err}" "${message}" found)
    if(result EQUAL 0 OR found EQUAL -1)
        string(APPEND failures "${title}: expected a failure naming '${message}', got (${result}):\n${out}${err}\n")
        set(failures "${failures}" PARENT_SCOPE)
    endif()
endfunction()

file(STRINGS ${SYMBOLS_FILE} lines)
set(listed "")
foreach(line IN LISTS lines)
    if(line MATCHES "^ \\(c\\+\\+\\)\"(.+)\" [^ ]+$")
        list(APPEND listed "${line}")
    endif()
endforeach()
list(GET listed 0 first_line)
string(REGEX REPLACE "^ \\(c\\+\\+\\)\"(.+)@[A-Za-z0-9_]+\" [^ ]+$" "\\1" first_symbol "${first_line}")

# The symbols file's text without the line `omitted`, into `out`.
function(text_without omitted out)
    set(kept ${lines})
    list(REMOVE_ITEM kept "${omitted}")
    string(REPLACE ";" "\n" kept_text "${kept}")
    set(${out} "${kept_text}" PARENT_SCOPE)
endfunction()

# An exported symbol the list does not have: a symbol leaked from the
# library's internals looks the same.
text_without("${first_line}" text_without)
file(WRITE ${WORK}/missing_one.symbols "${text_without}\n")
expect_rejection("a symbol exported that is not listed" "exported but not listed: ${first_symbol}@"
                 -DLIBRARY=${LIBRARY} -DSYMBOLS_FILE=${WORK}/missing_one.symbols)

# A listed symbol the library lost.
file(WRITE ${WORK}/extra_one.symbols "${text_without}\n${first_line}\n (c++)\"VELKIndexUtils::notThere()@VELKINDEXUTILS_1\" 1.0.0\n")
expect_rejection("a listed symbol that is not exported"
                 "listed but not exported: VELKIndexUtils::notThere()@VELKINDEXUTILS_1"
                 -DLIBRARY=${LIBRARY} -DSYMBOLS_FILE=${WORK}/extra_one.symbols)

# The right names under the wrong version node.
file(READ ${SYMBOLS_FILE} text)
string(REPLACE "@VELKINDEXUTILS_1" "@VELKINDEXUTILS_0" text "${text}")
file(WRITE ${WORK}/other_node.symbols "${text}")
expect_rejection("symbols under another version node" "exported but not listed: ${first_symbol}@VELKINDEXUTILS_1"
                 -DLIBRARY=${LIBRARY} -DSYMBOLS_FILE=${WORK}/other_node.symbols)

# The private node: without its line its symbols are not listed, and a line
# naming the node of another release lists a node the library lacks.
set(private_line "")
foreach(line IN LISTS lines)
    if(line MATCHES "^ \\(symver[|a-z]*\\)VELKINDEXUTILS_PRIVATE_")
        set(private_line "${line}")
    endif()
endforeach()
if(NOT private_line)
    message(FATAL_ERROR "${SYMBOLS_FILE} has no line for the private node")
endif()
text_without("${private_line}" text_without_private)
file(WRITE ${WORK}/no_private_node.symbols "${text_without_private}\n")
expect_rejection("the private node not listed" "@VELKINDEXUTILS_PRIVATE_"
                 -DLIBRARY=${LIBRARY} -DSYMBOLS_FILE=${WORK}/no_private_node.symbols)
file(WRITE ${WORK}/other_release.symbols
     "${text_without_private}\n (symver|optional)VELKINDEXUTILS_PRIVATE_0.0.1 0.0.1\n")
expect_rejection("the private node of another release"
                 "listed but not exported: VELKINDEXUTILS_PRIVATE_0.0.1@VELKINDEXUTILS_PRIVATE_0.0.1"
                 -DLIBRARY=${LIBRARY} -DSYMBOLS_FILE=${WORK}/other_release.symbols)
# A public node listed whole would let any symbol into it unnoticed.
file(READ ${SYMBOLS_FILE} listed_text)
file(WRITE ${WORK}/public_node_whole.symbols "${listed_text} (symver)VELKINDEXUTILS_1 1.0.0\n")
expect_rejection("a public node listed whole"
                 "a public node is listed whole instead of by symbol: VELKINDEXUTILS_1"
                 -DLIBRARY=${LIBRARY} -DSYMBOLS_FILE=${WORK}/public_node_whole.symbols)

# A library linked without a version script exports its names unversioned.
file(WRITE ${WORK}/plain.h "int velkPlainFunction(void);\n")
file(WRITE ${WORK}/plain.c "int velkPlainFunction(void) { return 1; }\n")
execute_process(COMMAND ${C_COMPILER} -shared -fPIC -o ${WORK}/libplain.so ${WORK}/plain.c
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not build the unversioned library:\n${err}")
endif()
expect_rejection("a library without symbol versions" "exported without a version: velkPlainFunction"
                 -DLIBRARY=${WORK}/libplain.so -DHEADER=${WORK}/plain.h -DNODE=VELKPLAIN_1)

if(failures)
    message(FATAL_ERROR "the exported symbols check let a fault through:\n${failures}")
endif()
message(STATUS "the exported symbols check rejected every planted fault")
