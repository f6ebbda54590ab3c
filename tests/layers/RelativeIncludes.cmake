# Fails on a quoted include that climbs out of its folder ("../opc/X.h") in
# the library's modules, the runtime, the check library, the command and the
# Python module:
#   cmake -DSOURCE_DIR=top-of-tree -P RelativeIncludes.cmake
set(folders xmlfx uri zip opc platform check tools python)
set(found "")
foreach(folder ${folders})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\./")
    foreach(line ${lines})
      string(APPEND found "${source}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb out of their folder:\n${found}")
endif()
