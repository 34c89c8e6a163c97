# Everything comes from Debian's packages; nothing is downloaded.

# RapidJSON is header-only and the same for both targets. The cross compiler
# must not see the rest of /usr/include, so only its folder is linked in.
find_path(QXOAPI_RAPIDJSON_ROOT rapidjson/reader.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(QXOAPI_DEPS_INCLUDE ${CMAKE_BINARY_DIR}/deps/include)
file(MAKE_DIRECTORY ${QXOAPI_DEPS_INCLUDE})
if(NOT EXISTS ${QXOAPI_DEPS_INCLUDE}/rapidjson)
  file(CREATE_LINK ${QXOAPI_RAPIDJSON_ROOT}/rapidjson ${QXOAPI_DEPS_INCLUDE}/rapidjson SYMBOLIC)
endif()
add_library(rapidjson INTERFACE)
target_include_directories(rapidjson SYSTEM INTERFACE ${QXOAPI_DEPS_INCLUDE})

# GoogleTest from Debian's sources, built for the target at hand.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(WIN32)
  # One shared unwinder for every module: the runtime is linked dynamically
  # and its DLLs go beside the programs.
  set(QXOAPI_MINGW_DLLS
    /usr/lib/gcc/i686-w64-mingw32/12-posix/libgcc_s_dw2-1.dll
    /usr/lib/gcc/i686-w64-mingw32/12-posix/libstdc++-6.dll
    /usr/i686-w64-mingw32/lib/libwinpthread-1.dll)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  file(COPY ${QXOAPI_MINGW_DLLS} DESTINATION ${CMAKE_BINARY_DIR}/bin)
endif()
