# The library: its public headers, its layers as object libraries, and the
# two libraries they make. The shipped shared library and the static core
# that tests link to reach internals hold the same objects.

# The public interface (include/qxoapi): what a module of the platform
# includes, installed under include/.
qxoapi_headers(qxoapi_public
  HEADERS
    include/qxoapi/api.h
    include/qxoapi/contentstream.h
    include/qxoapi/pxgoapi.h
    include/qxoapi/qxoapi.h
    include/qxoapi/server.h
    include/qxoapi/streams.h
    include/qxoapi/uri.h
  USES qxstd)

add_subdirectory(qxoapi)                # frame
add_subdirectory(common)                # shared helpers
add_subdirectory(qxoapi/contentstream)  # codec
add_subdirectory(qxoapi/proxygen)       # bridge
add_subdirectory(safeload)              # safe loading

set(QXOAPI_LAYERS qxoapi_frame qxoapi_common qxoapi_contentstream qxoapi_proxygen qxoapi_safeload)

add_library(qxoapi SHARED)
add_library(qxoapi::qxoapi ALIAS qxoapi)
target_link_libraries(qxoapi PRIVATE ${QXOAPI_LAYERS} qxoapi_options PUBLIC qxstd)
target_include_directories(qxoapi PUBLIC
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/layers/qxoapi_public>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(WIN32)
  set_target_properties(qxoapi PROPERTIES PREFIX "")
  target_sources(qxoapi PRIVATE $<TARGET_OBJECTS:qxstd_dllcopy>)
else()
  # libqxoapi.so.0 -> libqxoapi.so.0.1.0. Only the library's own functions
  # leave the .so; the Windows build exports what is marked dllexport and
  # nothing else.
  set_target_properties(qxoapi PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/qxoapi.map)
  target_link_options(qxoapi PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/qxoapi.map)
endif()

# Every layer's headers come along, for tests that reach the inside.
add_library(qxoapi_core STATIC)
target_link_libraries(qxoapi_core PRIVATE ${QXOAPI_LAYERS})
foreach(layer IN LISTS QXOAPI_LAYERS)
  target_link_libraries(qxoapi_core PUBLIC ${layer}_headers)
endforeach()
target_compile_definitions(qxoapi_core INTERFACE QXOAPI_STATIC)

# The server component stands on the shipped library.
add_subdirectory(server)
