# Compiler settings shared by every target of the project.

# -Werror only where the compiler is known (presets, CI): a packager's or
# user's newer or older compiler may warn where ours does not.
set(LAGM_WARNINGS -Wall -Wextra)
if(LAGM_WERROR)
  list(APPEND LAGM_WARNINGS -Werror)
endif()
# Installed libraries find their sibling platform libraries next to them.
set(CMAKE_INSTALL_RPATH "$ORIGIN")
# The platform components' headers (kvs.h, supv.h, ...) install in a
# directory of their own, off the include path of the library's clients:
# their names are too common to sit beside the library's lagm_*.h. They use
# some of those (the TLV engine's the schema table format), so their
# clients get both directories.
set(LAGM_PLATFORM_INCLUDE_SUBDIR lagm_kvs/platform)
set(LAGM_PLATFORM_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/${LAGM_PLATFORM_INCLUDE_SUBDIR})
set(LAGM_SANITIZE_FLAGS)
if(LAGM_SANITIZE)
  set(LAGM_SANITIZE_FLAGS -fsanitize=${LAGM_SANITIZE} -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${LAGM_SANITIZE_FLAGS})
  add_link_options(${LAGM_SANITIZE_FLAGS})
endif()

# The coverage build: clang's source-based coverage in every target.
if(LAGM_COVERAGE)
  add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
  add_link_options(-fprofile-instr-generate)
endif()

# In the fuzz build every library a fuzz target reaches carries coverage
# instrumentation (the fuzzer's runtime comes with the target), so that the
# fuzzers are guided by the library's branches and not only by their own.
# The coverage build replays corpora instead and needs none of it.
function(lagm_fuzz_instrument target)
  if(LAGM_BUILD_FUZZ AND NOT LAGM_COVERAGE)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Project code: strict warnings, hidden symbols unless exported.
function(lagm_strict target)
  target_compile_options(${target} PRIVATE ${LAGM_WARNINGS})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A platform component: its own shared library, so that a real platform
# can replace it without relinking clients. It exports its C interface
# only: the names of exports.list beside its CMakeLists.txt, through a
# version script that makes everything else local (no C++ names, and no
# GNU-unique symbols, which would keep the library from ever being
# unloaded). Its objects are a library of their own, NAME_objects, for the
# tests that need its C++ internals.
function(lagm_platform_library name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS;HEADERS" ${ARGN})
  set(objects ${name}_objects)
  add_library(${objects} OBJECT ${P_SOURCES})
  lagm_strict(${objects})
  lagm_fuzz_instrument(${objects})
  target_link_libraries(${objects} PRIVATE $<BUILD_INTERFACE:lagm_bytes>)
  target_include_directories(${objects} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  # The C interface keeps default visibility: the version script decides
  # what the shared library exports, and a test executable that links the
  # objects provides the C names to the shared libraries it also loads.
  set_target_properties(${objects} PROPERTIES C_VISIBILITY_PRESET default
    CXX_VISIBILITY_PRESET default)
  if(P_DEPS)
    target_link_libraries(${objects} PUBLIC ${P_DEPS})
  endif()

  if(P_HEADERS)
    set_property(GLOBAL APPEND PROPERTY LAGM_PLATFORM_HEADERS ${P_HEADERS})
  endif()
  # The contract-only platform (LAGM_CONTRACT_SUITE): the same objects in a
  # library of another name that exports the contract's calls alone, which
  # the platform's own targets then stand for.
  if(LAGM_CONTRACT_SUITE)
    lagm_contract_platform_library(${name} "${P_DEPS}")
    return()
  endif()

  add_library(${name} SHARED)
  target_link_libraries(${name} PRIVATE ${objects})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${LAGM_PLATFORM_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/lagm_kvs>)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  if(P_DEPS)
    target_link_libraries(${name} PUBLIC ${P_DEPS})
  endif()

  set(list_file ${CMAKE_CURRENT_SOURCE_DIR}/exports.list)
  if(NOT EXISTS ${list_file})
    message(FATAL_ERROR "${name}: ${list_file} lists no exported names")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} names REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
  list(JOIN names ";\n    " script_names)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${map} "{\n  global:\n    ${script_names};\n  local:\n    *;\n};\n")
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  set_property(TARGET ${name} PROPERTY LAGM_EXPORTS_LIST ${list_file})

  set_property(GLOBAL APPEND PROPERTY LAGM_PLATFORM_LIBS ${name})
endfunction()

# lagm_contract_platform_library(<name> <deps>)
# The contract-only twin of platform component <name> (lagm_plat_<c>):
# lagm_contract_<c>, libcontract_<c>.so, made of <name>_objects and
# exporting the names that platform/contract.list gives component <c> as
# contract or peer calls. <name> becomes an alias of it, so that whatever
# links the component gets the contract-only library; <deps> (other
# components) are their contract-only twins too.
function(lagm_contract_platform_library name deps)
  string(REGEX REPLACE "^lagm_plat_" "" component ${name})
  set(contract lagm_contract_${component})
  set(list_file ${PROJECT_SOURCE_DIR}/platform/contract.list)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} entries REGEX "^(contract|peer) +${component} ")
  set(names)
  foreach(entry ${entries})
    string(REGEX REPLACE "^[a-z]+ +[a-z]+ +" "" n "${entry}")
    list(APPEND names ${n})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${list_file} names no call of component ${component}")
  endif()
  list(JOIN names ";\n    " script_names)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${contract}.map)
  file(WRITE ${map} "{\n  global:\n    ${script_names};\n  local:\n    *;\n};\n")

  add_library(${contract} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${contract} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  set_target_properties(${contract} PROPERTIES LINKER_LANGUAGE CXX OUTPUT_NAME contract_${component}
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  foreach(dep ${deps})
    string(REGEX REPLACE "^lagm_plat_" "lagm_contract_" dep ${dep})
    target_link_libraries(${contract} PUBLIC ${dep})
  endforeach()
  target_link_options(${contract} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${contract} APPEND PROPERTY LINK_DEPENDS ${map})
  add_library(${name} ALIAS ${contract})
  set_property(GLOBAL APPEND PROPERTY LAGM_PLATFORM_LIBS ${contract})
endfunction()

# 32-bit PowerPC has no 64-bit atomic instructions: libatomic supplies them
# to whichever target needs them (and only to those, with --as-needed).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "powerpc")
  add_link_options(LINKER:--as-needed)
  link_libraries(atomic)
endif()
