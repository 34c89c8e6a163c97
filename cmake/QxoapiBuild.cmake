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
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
