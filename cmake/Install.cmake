# Install layout: headers under include/zedivi/, the two libraries with
# their SONAMEs, the zedivi command, a CMake package and a pkg-config file.
# Components: runtime (the libraries), dev (headers, link names, package
# files) and tools (the command); the Debian packages follow them.

include(CMakePackageConfigHelpers)

set(ZEDIVI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zedivi)

# The build tree's RUNPATHs stay behind. Installed in a system library
# folder, the libraries find each other and Qt in the system's paths; under
# another prefix libzedivi.so looks for libvudo.so beside itself (RUNPATH is
# not inherited, so the host's or the command's own would not reach it).
# The command looks in its prefix's library folder first.
set_target_properties(vudo PROPERTIES INSTALL_RPATH "")
if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  set_target_properties(zedivi PROPERTIES INSTALL_RPATH "")
else()
  set_target_properties(zedivi PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
set_target_properties(vudo PROPERTIES EXPORT_NAME vudo)
# The runtime's modules, which libvudo loads from its own folder: no link
# names, no place in the CMake package.
set_target_properties(vudo_storage vudo_recovery vudo_codecs PROPERTIES INSTALL_RPATH "")
install(TARGETS vudo_storage vudo_recovery vudo_codecs
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)

# The check library's headers stay in the tree: the library is a static
# part of the command and the Python module, not installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zedivi
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev
  FILES_MATCHING PATTERN "*.h"
  PATTERN check EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/headers/version/zedivi/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zedivi
  COMPONENT dev)

install(TARGETS zedivi vudo
  EXPORT zediviTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET zedivi_cli)
  file(RELATIVE_PATH ZEDIVI_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(zedivi_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${ZEDIVI_BIN_TO_LIB}")
  install(TARGETS zedivi_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

install(EXPORT zediviTargets
  NAMESPACE zedivi::
  DESTINATION ${ZEDIVI_CMAKE_DIR}
  COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zediviConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zediviConfig.cmake
  INSTALL_DESTINATION ${ZEDIVI_CMAKE_DIR})
# 0.x releases may change the interface from one minor version to the next.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zediviConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zediviConfig.cmake ${PROJECT_BINARY_DIR}/zediviConfigVersion.cmake
  DESTINATION ${ZEDIVI_CMAKE_DIR}
  COMPONENT dev)

# The .pc file finds its prefix from its own place, so that the same file
# serves an install under any prefix and the Debian package.
file(RELATIVE_PATH ZEDIVI_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZEDIVI_PC_TO_PREFIX "${ZEDIVI_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zedivi.pc.in ${PROJECT_BINARY_DIR}/zedivi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zedivi.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)
