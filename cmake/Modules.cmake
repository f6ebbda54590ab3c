# The modules of the library and the arrows between them.
#
# The tree names its private headers by their path from the top
# ("opc/PackageImpl.h", "platform/Dom.h"), so putting the top of the tree on
# a module's include path would hand it every other module's headers. Each
# module instead gets a folder of its own in the build tree,
# ${PROJECT_BINARY_DIR}/headers/NAME, that holds links to its headers only:
# NAME -> the module's source folder (its private headers) and
# zedivi/NAME -> include/zedivi/NAME (its public ones). An INTERFACE target,
# zedivi_headers_NAME, puts that folder on the include path of whoever links
# it. A module links the header targets of the modules it may use and no
# others, so an include that crosses a layer is a missing file.
#
#   zedivi_headers(NAME [PRIVATE_DIR dir] [PRIVATE_FILES file...] [PUBLIC_DIR dir])
#     PRIVATE_DIR: a folder of private headers, linked whole, relative to the
#       top of the tree (default: NAME itself when it exists);
#     PRIVATE_FILES: single private headers, for a folder that also holds
#       another module (platform/ holds platform/vudo/);
#     PUBLIC_DIR: a folder under include/ (default: zedivi/NAME when it exists).
#
#   zedivi_module(NAME SOURCES file... USES module...)
#     An object library zedivi_NAME of the sources (relative to NAME/), with
#     its own headers and those of the modules it USES (the order of the
#     modules does not matter); libzedivi.so and zedivi_internal are made of
#     the objects of the modules that the top CMakeLists.txt lists.

function(zedivi_link_header source link)
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${source} ${link} SYMBOLIC)
endfunction()

function(zedivi_headers name)
  cmake_parse_arguments(ARG "" "PRIVATE_DIR;PUBLIC_DIR" "PRIVATE_FILES" ${ARGN})
  set(view ${PROJECT_BINARY_DIR}/headers/${name})
  if(NOT ARG_PRIVATE_DIR AND NOT ARG_PRIVATE_FILES AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${name})
    set(ARG_PRIVATE_DIR ${name})
  endif()
  if(NOT ARG_PUBLIC_DIR AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/include/zedivi/${name})
    set(ARG_PUBLIC_DIR zedivi/${name})
  endif()
  if(ARG_PRIVATE_DIR)
    zedivi_link_header(${PROJECT_SOURCE_DIR}/${ARG_PRIVATE_DIR} ${view}/${ARG_PRIVATE_DIR})
  endif()
  foreach(file ${ARG_PRIVATE_FILES})
    zedivi_link_header(${PROJECT_SOURCE_DIR}/${file} ${view}/${file})
  endforeach()
  if(ARG_PUBLIC_DIR)
    zedivi_link_header(${PROJECT_SOURCE_DIR}/include/${ARG_PUBLIC_DIR} ${view}/${ARG_PUBLIC_DIR})
  endif()
  add_library(zedivi_headers_${name} INTERFACE)
  target_include_directories(zedivi_headers_${name} INTERFACE ${view})
endfunction()

function(zedivi_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/${name}/)
  add_library(zedivi_${name} OBJECT ${ARG_SOURCES})
  zedivi_headers(${name})
  set(headers zedivi_headers_${name})
  foreach(use ${ARG_USES})
    list(APPEND headers zedivi_headers_${use})
  endforeach()
  target_link_libraries(zedivi_${name} PRIVATE ${headers} Qt6::Core)
  target_compile_features(zedivi_${name} PUBLIC cxx_std_20)
  set_target_properties(zedivi_${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  zedivi_warnings(zedivi_${name})
endfunction()

# What every module may see: the object model and the Windows-style types
# (public), the runtime's private declarations, and the version.
zedivi_headers(base)
zedivi_headers(platform PRIVATE_FILES platform/Dom.h platform/Unzip.h platform/Vudo.h platform/ZipMethods.h)
zedivi_headers(version)
# libvudo's own headers, for libvudo alone.
zedivi_headers(vudo PRIVATE_DIR platform/vudo PUBLIC_DIR "")
