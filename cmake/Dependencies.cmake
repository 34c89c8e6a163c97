# Everything comes from Debian's packages; nothing is downloaded. Each
# dependency is looked for, and a missing one stops the configure with the
# name of the Debian package that brings it.

# qxoapi_require(FOUND PACKAGE WHAT)
macro(qxoapi_require found package what)
  if(NOT ${found})
    message(FATAL_ERROR "${what} not found: install Debian's ${package} (apt-get install ${package})")
  endif()
endmacro()

# RapidJSON is header-only and the same for both targets. The cross compiler
# must not see the rest of the host's /usr/include, so only its folder is
# linked into the build and put on the include path.
find_package(RapidJSON CONFIG QUIET NO_CMAKE_FIND_ROOT_PATH)
qxoapi_require(RapidJSON_FOUND rapidjson-dev "RapidJSON")
if(NOT RapidJSON_VERSION VERSION_EQUAL 1.1.0)
  # The reader's fast paths specialise functions of this very version.
  message(FATAL_ERROR "RapidJSON ${RapidJSON_VERSION} found; the reader is written for 1.1.0 (Debian 12's rapidjson-dev)")
endif()
set(QXOAPI_DEPS_INCLUDE ${PROJECT_BINARY_DIR}/deps/include)
file(MAKE_DIRECTORY ${QXOAPI_DEPS_INCLUDE})
file(CREATE_LINK ${RAPIDJSON_INCLUDE_DIRS}/rapidjson ${QXOAPI_DEPS_INCLUDE}/rapidjson SYMBOLIC)
add_library(qxoapi_rapidjson INTERFACE)
target_include_directories(qxoapi_rapidjson SYSTEM INTERFACE $<BUILD_INTERFACE:${QXOAPI_DEPS_INCLUDE}>)

# libcurl is the native HTTP backend; WinHTTP (part of Windows) the other.
if(NOT WIN32)
  find_package(CURL QUIET)
  qxoapi_require(CURL_FOUND libcurl4-openssl-dev "libcurl")
endif()

# GoogleTest: natively Debian's built package; for the cross build, built
# from Debian's sources for the target at hand.
if(QXOAPI_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    set(QXOAPI_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources, built for the target of a cross build (Debian's googletest)")
    if(NOT EXISTS ${QXOAPI_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
      message(FATAL_ERROR "GoogleTest sources not found in ${QXOAPI_GOOGLETEST_SOURCE_DIR}: "
                          "install Debian's googletest or set QXOAPI_GOOGLETEST_SOURCE_DIR")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${QXOAPI_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest CONFIG QUIET)
    qxoapi_require(GTest_FOUND "libgtest-dev libgmock-dev" "GoogleTest")
  endif()
  find_package(Python3 QUIET COMPONENTS Interpreter)
  qxoapi_require(Python3_FOUND python3 "python3 (the tests' HTTP peer and scripts)")
endif()

if(WIN32)
  # One shared unwinder for every module: the runtime is linked dynamically
  # and its DLLs go beside the programs. The cross compiler says where they
  # are.
  set(QXOAPI_MINGW_DLLS "")
  foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know ${dll}: install Debian's g++-mingw-w64-i686")
    endif()
    get_filename_component(path ${path} REALPATH)
    list(APPEND QXOAPI_MINGW_DLLS ${path})
  endforeach()
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  file(COPY ${QXOAPI_MINGW_DLLS} DESTINATION ${PROJECT_BINARY_DIR}/bin)
endif()
