# Compile options, layer headers and test registration shared by every target
# of the tree.

# The one place for flags: every target of the tree links qxoapi_options.
# RapidJSON 1.1.0's number parser adds exponents in a signed int, which
# extreme input overflows (CVE-2024-38517): -fwrapv keeps that defined in
# every source that may see its reader.
add_library(qxoapi_options INTERFACE)
target_compile_options(qxoapi_options INTERFACE -Wall -Wextra -fwrapv)

# qxoapi_headers(NAME HEADERS h... USES target...)
# An interface target that carries the listed headers, and nothing else, to
# the targets that link it. HEADERS are paths below the source root; the
# includes name them by those paths, without the leading include/ of the
# headers kept there. Each is linked into a folder of the build that belongs
# to NAME alone, so that a target sees only the headers of what it links: a
# header of a layer above does not resolve. USES are what the headers use.
function(qxoapi_headers name)
  cmake_parse_arguments(H "" "" "HEADERS;USES" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  foreach(header IN LISTS H_HEADERS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${name}: header ${header} is listed but not in the tree")
    endif()
    string(REGEX REPLACE "^include/" "" included ${header})
    get_filename_component(dir ${root}/${included} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${included} SYMBOLIC)
  endforeach()
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${root}>)
  target_link_libraries(${name} INTERFACE ${H_USES})
endfunction()

# qxoapi_layer(NAME SOURCES src... HEADERS h... USES target... PRIVATE target...)
# One layer of the library: the object library NAME, and NAME_headers
# (qxoapi_headers above) with the headers that NAME offers to the layers
# above it. USES are what the layer's headers and sources use (the _headers
# target of a lower layer, a platform library); PRIVATE what only its
# sources use.
function(qxoapi_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;HEADERS;USES;PRIVATE" ${ARGN})
  qxoapi_headers(${name}_headers HEADERS ${L_HEADERS} USES ${L_USES})
  add_library(${name} OBJECT ${L_SOURCES})
  target_link_libraries(${name} PUBLIC ${name}_headers PRIVATE ${L_PRIVATE} qxoapi_options)
  # The library's own functions are exported from the shipped library.
  target_compile_definitions(${name} PRIVATE QXOAPI_BUILD)
endfunction()

# One ctest entry per test program: under Wine every process start costs,
# so tests are not discovered one by one.
function(qxoapi_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock qxoapi_options)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  # A hung program (a Wine dialog, a peer that never answers) fails its
  # entry instead of holding up the run.
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/bin TIMEOUT 300)
endfunction()

# Shared libraries resolve every symbol when they are linked, as the DLLs
# must: a missing definition fails the library's link, not a test's.
if(NOT WIN32)
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--no-undefined")
endif()

# Windows programs run through Wine with this build's own prefix.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run.sh @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run.sh)
endif()
