# SPDX-License-Identifier: MIT
# What `cmake --install` puts into the prefix: the library with its SONAME
# links, the public header, the CMake package VelkIndexUtils, the pkg-config
# file velkindexutils.pc, and the stand-in
# platform library when this build makes it (the library needs a platform to
# load; on the device the platform's own libraries are already installed).
# tools/CMakeLists.txt installs velk-indexfolder, its manual and completion.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VelkIndexUtils)

# Installed libraries find each other beside them wherever the prefix is moved.
set_target_properties(velkindexutils PROPERTIES INSTALL_RPATH "$ORIGIN")

set(VELK_INSTALLED_TARGETS velkindexutils)
if(TARGET velkplatform)
    set_target_properties(velkplatform PROPERTIES INSTALL_RPATH "$ORIGIN")
    list(APPEND VELK_INSTALLED_TARGETS velkplatform)
endif()

install(TARGETS ${VELK_INSTALLED_TARGETS}
        EXPORT VelkIndexUtilsTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/velk/indexutils.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velk COMPONENT development)

# CMake package: find_package(VelkIndexUtils) gives VelkIndexUtils::velkindexutils,
# which brings jsoncpp along.
install(EXPORT VelkIndexUtilsTargets
        NAMESPACE VelkIndexUtils::
        FILE VelkIndexUtilsTargets.cmake
        DESTINATION ${VELK_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelkIndexUtilsConfig.cmake.in
    ${PROJECT_BINARY_DIR}/VelkIndexUtilsConfig.cmake
    INSTALL_DESTINATION ${VELK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VelkIndexUtilsConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VelkIndexUtilsConfig.cmake
              ${PROJECT_BINARY_DIR}/VelkIndexUtilsConfigVersion.cmake
        DESTINATION ${VELK_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: the file finds the prefix from its own place (pcfiledir), so it
# stays right when `cmake --install --prefix` moves the installation.
set(VELK_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VELK_PC_TO_PREFIX /prefix/${VELK_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" VELK_PC_TO_PREFIX "${VELK_PC_TO_PREFIX}")
# The platform library is listed for static linking only; a
# shared link gets it through the library's own DT_NEEDED entry.
set(VELK_PC_PLATFORM_LIBS "")
foreach(platform_library ${VELK_PLATFORM_LIBRARIES})
    if(IS_ABSOLUTE ${platform_library})
        string(APPEND VELK_PC_PLATFORM_LIBS " ${platform_library}")
    else()
        string(APPEND VELK_PC_PLATFORM_LIBS " -l${platform_library}")
    endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/velkindexutils.pc.in
               ${PROJECT_BINARY_DIR}/velkindexutils.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velkindexutils.pc
        DESTINATION ${VELK_PC_DIR} COMPONENT development)
