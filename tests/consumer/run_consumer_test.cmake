# Run by ctest: cmake -P run_consumer_test.cmake with VELK_BUILD_DIR,
# VELK_CONSUMER_SOURCE, VELK_CONSUMER_WORK, VELK_CONSUMER_FLAGS and
# VELK_INSTALL_LIBDIR set; for a cross build also VELK_CONSUMER_TOOLCHAIN,
# VELK_DEVICE_PREFIX and VELK_CONSUMER_EMULATOR (its words separated by
# spaces). Fails with a message at the first step that goes wrong.
cmake_minimum_required(VERSION 3.16)

set(prefix ${VELK_CONSUMER_WORK}/prefix)
set(build ${VELK_CONSUMER_WORK}/build)
file(REMOVE_RECURSE ${VELK_CONSUMER_WORK})

# Installed programs of a cross build run through the emulator.
separate_arguments(emulator UNIX_COMMAND "${VELK_CONSUMER_EMULATOR}")

function(step title)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${title} failed (${result}):\n${out}\n${err}")
    endif()
    set(step_output "${out}" PARENT_SCOPE)
endfunction()

step("cmake --install" ${CMAKE_COMMAND} --install ${VELK_BUILD_DIR} --prefix ${prefix})

# What a user of the package relies on being there.
set(libdir ${prefix}/${VELK_INSTALL_LIBDIR})
foreach(installed
        ${libdir}/libvelkindexutils.so
        ${libdir}/libvelkindexutils.so.1
        ${libdir}/libvelkplatform.so.1
        ${prefix}/include/velk/indexutils.h
        ${libdir}/cmake/VelkIndexUtils/VelkIndexUtilsConfig.cmake
        ${libdir}/cmake/VelkIndexUtils/VelkIndexUtilsConfigVersion.cmake
        ${libdir}/pkgconfig/velkindexutils.pc
        ${prefix}/bin/velk-indexfolder)
    if(NOT EXISTS ${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
# The development link leads to the SONAME link, which leads to the file.
file(READ_SYMLINK ${libdir}/libvelkindexutils.so dev_link)
file(READ_SYMLINK ${libdir}/libvelkindexutils.so.1 soname_link)
if(NOT dev_link STREQUAL "libvelkindexutils.so.1" OR NOT soname_link MATCHES "^libvelkindexutils\\.so\\.1\\.")
    message(FATAL_ERROR "unexpected links: libvelkindexutils.so -> ${dev_link}, .so.1 -> ${soname_link}")
endif()

# The installed command runs from the prefix, finding its libraries there.
step("installed velk-indexfolder --help" ${emulator} ${prefix}/bin/velk-indexfolder --help)
if(NOT step_output MATCHES "^Usage: velk-indexfolder")
    message(FATAL_ERROR "installed velk-indexfolder --help printed:\n${step_output}")
endif()

# Only the installed prefix is searched, for the package and for the .pc file.
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
set(cross_options "")
if(VELK_CONSUMER_TOOLCHAIN)
    # The target's jsoncpp.pc in place of the host's; the installed prefix is
    # one more root of the target's files.
    set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig:${VELK_DEVICE_PREFIX}/lib/pkgconfig)
    set(cross_options -DCMAKE_TOOLCHAIN_FILE=${VELK_CONSUMER_TOOLCHAIN}
                      -DVELK_DEVICE_PREFIX=${VELK_DEVICE_PREFIX}
                      -DCMAKE_FIND_ROOT_PATH=${prefix})
endif()
step("configure the consumer project"
     ${CMAKE_COMMAND} -S ${VELK_CONSUMER_SOURCE} -B ${build} ${cross_options}
     -DCMAKE_PREFIX_PATH=${prefix}
     -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
     "-DCMAKE_CXX_FLAGS=${VELK_CONSUMER_FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${VELK_CONSUMER_FLAGS}")
step("build the consumer project" ${CMAKE_COMMAND} --build ${build})

foreach(program consumer_cmake consumer_pkgconfig)
    step("run ${program}" ${emulator} ${build}/${program})
    if(NOT step_output STREQUAL "consumer ok\n")
        message(FATAL_ERROR "${program} printed:\n${step_output}")
    endif()
endforeach()
message(STATUS "consumer project built and ran against ${prefix}")
