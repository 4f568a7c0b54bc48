# Exports libvelkindexutils' functions under their symbol versions, from
# cmake/velkindexutils.map, and keeps every other symbol local. Included at
# the end of src/CMakeLists.txt, once the target velkindexutils exists.
set(VELK_LIBRARY_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/velkindexutils.map)
target_link_options(velkindexutils PRIVATE "LINKER:--version-script=${VELK_LIBRARY_VERSION_SCRIPT}")
set_property(TARGET velkindexutils APPEND PROPERTY LINK_DEPENDS ${VELK_LIBRARY_VERSION_SCRIPT})
