# Debian packages with cpack -G DEB (make deb): libzedivi0 (the libraries),
# libzedivi-dev (headers, link names, CMake and pkg-config files) and
# zedivi-tools (the command). dpkg-shlibdeps fills in what the binaries need
# from other packages; the packages' ties to each other are declared here.

set(CPACK_PACKAGE_NAME zedivi)
set(CPACK_PACKAGE_VENDOR "zedivi")
set(CPACK_PACKAGE_CONTACT "zedivi maintainers <zedivi@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Office Open XML package reader and XML name vocabulary")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(TARGET zedivi_cli)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
if(TARGET zedivi_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The command needs libzedivi.so.0 from the runtime package, which is not
# installed while the packages are made: dpkg-shlibdeps reads it from the
# build tree and the tie to libzedivi0 is declared below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/platform/vudo)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzedivi0)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Office Open XML package reader: shared libraries\n libzedivi.so reads the parts, relationships and content types of Office\n Open XML packages and maps XML names to tokens; libvudo.so is its runtime,\n which loads libvudo-storage.so (compound files), libvudo-recovery.so\n (archives without a central directory) and libvudo-codecs.so (encrypted\n entries and methods other than stored, deflate and Zstandard) when first\n needed.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzedivi-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
# The headers include Qt's QString and the CMake package finds Qt6 Core.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qt6-base-dev (>= 6.2)")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Office Open XML package reader: development files\n Headers under include/zedivi/, the CMake package (find_package(zedivi))\n and the pkg-config file (zedivi.pc).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zedivi-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "Office Open XML package reader: the zedivi command\n Inspects packages, their parts and relationships, archive entries, URIs\n and the XML name vocabulary.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zedivi)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
# The module is built for the interpreter of the build machine.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}.99)")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Office Open XML package reader: the Python module\n import zedivi: packages, parts, relationships, token trees and the scan of\n many files, over the library.")

include(CPack)
