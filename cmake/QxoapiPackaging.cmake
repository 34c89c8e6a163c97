# Packaging: the version resources of the Windows binaries, and what
# `cmake --install` puts under the prefix (README "Installing"): headers,
# libraries (DLLs, import libraries and the runtime DLLs on Windows), the
# tool, a CMake package (find_package(qxoapi CONFIG), targets qxoapi::*) and
# a pkg-config file. The version is project(VERSION) and nowhere else.
include(CMakePackageConfigHelpers)

if(WIN32)
  enable_language(RC)
  # target, file name, file type, description
  function(qxoapi_version_resource target file type description)
    set(QXOAPI_RC_INTERNAL_NAME ${target})
    set(QXOAPI_RC_ORIGINAL_FILENAME ${file})
    set(QXOAPI_RC_FILE_TYPE ${type})
    set(QXOAPI_RC_DESCRIPTION "${description}")
    set(QXOAPI_RC_PATCH ${PROJECT_VERSION_PATCH})
    if(NOT QXOAPI_RC_PATCH)
      set(QXOAPI_RC_PATCH 0)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/qxoapi_version.rc.in
      ${PROJECT_BINARY_DIR}/version/${target}_version.rc @ONLY)
    target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/version/${target}_version.rc)
  endfunction()
  qxoapi_version_resource(qxoapi qxoapi.dll VFT_DLL
    "qxoapi: typed JSON wire format and proxied calls for the platform")
  if(TARGET qxoapi_tool)
    qxoapi_version_resource(qxoapi_tool qxoapi.exe VFT_APP "qxoapi command-line tool")
  endif()
endif()

set(QXOAPI_INSTALL_TARGETS qxoapi qxstd qxtr)
if(TARGET qxoapi_server)
  list(APPEND QXOAPI_INSTALL_TARGETS qxoapi_server)
endif()
if(NOT WIN32)
  # The library calls the kernel stand-in at run time (safe loading); its
  # headers are not installed.
  list(APPEND QXOAPI_INSTALL_TARGETS qxkernel)
  set_target_properties(${QXOAPI_INSTALL_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN")
  if(TARGET qxoapi_tool)
    file(RELATIVE_PATH QXOAPI_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(qxoapi_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${QXOAPI_BIN_TO_LIB}")
  endif()
endif()
install(TARGETS ${QXOAPI_INSTALL_TARGETS} EXPORT qxoapiTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET qxoapi_tool)
  install(TARGETS qxoapi_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(WIN32)
  install(FILES ${QXOAPI_MINGW_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The public headers and the platform headers they stand on; the stand-ins'
# test controls (testing.h) stay in the tree, and so does the server's header
# where the server is not built.
set(QXOAPI_NO_SERVER_HEADER "")
if(NOT TARGET qxoapi_server)
  set(QXOAPI_NO_SERVER_HEADER PATTERN "server.h" EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qxoapi
  ${PROJECT_SOURCE_DIR}/platform/std/include/qxstd
  ${PROJECT_SOURCE_DIR}/platform/transport/include/qxtr
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "testing.h" EXCLUDE ${QXOAPI_NO_SERVER_HEADER})

set(QXOAPI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qxoapi)
install(EXPORT qxoapiTargets NAMESPACE qxoapi:: DESTINATION ${QXOAPI_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qxoapiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/qxoapiConfig.cmake
  INSTALL_DESTINATION ${QXOAPI_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/qxoapiConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/qxoapiConfig.cmake
  ${PROJECT_BINARY_DIR}/package/qxoapiConfigVersion.cmake
  DESTINATION ${QXOAPI_INSTALL_CMAKEDIR})

# The .pc file finds the prefix from its own place, so the installed tree
# can be moved.
file(RELATIVE_PATH QXOAPI_PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QXOAPI_PC_PREFIX_FROM_PCDIR "${QXOAPI_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qxoapi.pc.in ${PROJECT_BINARY_DIR}/package/qxoapi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/qxoapi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
