# Checks that data flows one way: every quoted include of src/, platform/
# and tools/ is a header of the file's own room, a public header (include/,
# the installed platform headers, the headers of base/: the byte helper and
# the schema table format's reader and rules, which build on include/
# alone), or a private header of the floor directly below. The floors, top down: src/kvs,
# src/payload, src/schema, platform/tlv. The other platform components sit
# beside them; tools/ sits on top and reads public headers only.
#
#   cmake -DSOURCE_DIR=<tree> -DPUBLIC_LIST=<file of installed headers> -P check_layers.cmake
set(floors src/kvs src/payload src/schema platform/tlv)

file(STRINGS ${PUBLIC_LIST} public)
file(GLOB include_headers ${SOURCE_DIR}/include/*.h)
list(APPEND public ${include_headers} ${SOURCE_DIR}/base/lagm_bytes.h
  ${SOURCE_DIR}/base/lagm_schema_format.h)

# Where a quoted include is found: the including file's directory, then the
# directories the build puts on the include path.
file(GLOB platform_dirs LIST_DIRECTORIES true ${SOURCE_DIR}/platform/*)
file(GLOB tool_dirs LIST_DIRECTORIES true ${SOURCE_DIR}/tools/*)
set(search ${SOURCE_DIR}/src ${SOURCE_DIR}/include ${SOURCE_DIR}/base ${platform_dirs} ${tool_dirs})

# The room of a file: its top directory and the one below it (src/kvs,
# platform/tlv, tools/writer); tools/ is one room.
function(room_of path out)
  file(RELATIVE_PATH rel ${SOURCE_DIR} ${path})
  if(rel MATCHES "^tools/")
    set(${out} tools PARENT_SCOPE)
  elseif(rel MATCHES "^([^/]+/[^/]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
  ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h
  ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h)
set(faults)
foreach(file ${files})
  room_of(${file} room)
  list(FIND floors ${room} level)
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^#include \"")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" name "${line}")
    set(target "")
    foreach(d ${dir} ${search})
      if(NOT target AND EXISTS ${d}/${name})
        get_filename_component(target ${d}/${name} ABSOLUTE)
      endif()
    endforeach()
    file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
    if(NOT target)
      list(APPEND faults "${where}: \"${name}\" is no header of the tree")
      continue()
    endif()
    room_of(${target} target_room)
    list(FIND floors "${target_room}" target_level)
    list(FIND public ${target} is_public)
    math(EXPR below "${level} + 1")
    if(NOT target_room STREQUAL room AND is_public EQUAL -1 AND
       NOT (level GREATER -1 AND target_level EQUAL below))
      list(APPEND faults "${where}: \"${name}\" is a private header of ${target_room}")
    endif()
  endforeach()
endforeach()

list(LENGTH files n_files)
if(faults)
  list(JOIN faults "\n  " lines)
  message(FATAL_ERROR "includes against the floors:\n  ${lines}")
endif()
message(STATUS "floors kept: ${n_files} files")
