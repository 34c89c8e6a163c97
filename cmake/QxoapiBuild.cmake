# Warnings and test registration shared by every target of the tree.

function(qxoapi_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# One ctest entry per test program: under Wine every process start costs,
# so tests are not discovered one by one.
function(qxoapi_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  qxoapi_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  # A hung program (a Wine dialog, a peer that never answers) fails its
  # entry instead of holding up the run.
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin TIMEOUT 300)
endfunction()

# Shared libraries resolve every symbol when they are linked, as the DLLs
# must: a missing definition fails the library's link, not a test's.
if(NOT WIN32)
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--no-undefined")
endif()

# Windows programs run through Wine with this build's own prefix.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
