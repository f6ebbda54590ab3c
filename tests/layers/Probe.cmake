# Builds one layering probe (tests/layers/CMakeLists.txt) and judges it:
#   cmake -DBUILD_DIR=... -DPROBE=target -DHEADER=name -DHEADER_FILE=path
#         -DEXPECT=refused|reached -P Probe.cmake
# A probe of a header that is not in the tree proves nothing, so it fails.
if(NOT EXISTS "${HEADER_FILE}")
  message(FATAL_ERROR "${HEADER_FILE} does not exist: the probe of ${HEADER} names no header of the tree")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}" --target "${PROBE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REPLACE "." "\\." pattern "${HEADER}")
# GCC: "name: No such file or directory"; clang: "'name' file not found".
set(missing "${pattern}'?(: No such file or directory| file not found)")
if(EXPECT STREQUAL "refused")
  if(result EQUAL 0)
    message(FATAL_ERROR "${PROBE}: ${HEADER} was reached across a layer")
  endif()
  if(NOT output MATCHES "${missing}")
    message(FATAL_ERROR "${PROBE} failed, but not for want of ${HEADER}:\n${output}")
  endif()
elseif(EXPECT STREQUAL "reached")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROBE}: ${HEADER} should be in reach:\n${output}")
  endif()
else()
  message(FATAL_ERROR "EXPECT is refused or reached, not '${EXPECT}'")
endif()
