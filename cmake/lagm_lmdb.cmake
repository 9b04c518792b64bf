# lagm_lmdb: LMDB for the store's LMDB backend and its tests.
#
# Native builds use the system's LMDB (Debian's liblmdb-dev). A cross build
# compiles LMDB from the C sources Debian ships in
# golang-github-bmatsuo-lmdb-go-dev (mdb.c, midl.c, lmdb.h, midl.h), as a
# static library linked into the store; its symbols stay hidden, so the
# store's shared library exports none of LMDB's. Without either, the store
# has no LMDB backend (LAGM_KVS_HAVE_LMDB OFF).
set(LAGM_LMDB_SOURCE_DIR /usr/share/gocode/src/github.com/bmatsuo/lmdb-go/lmdb
  CACHE PATH "LMDB's C sources, built for cross builds")

set(have_lmdb OFF)
if(CMAKE_CROSSCOMPILING)
  if(EXISTS ${LAGM_LMDB_SOURCE_DIR}/mdb.c AND EXISTS ${LAGM_LMDB_SOURCE_DIR}/lmdb.h)
    add_library(lagm_lmdb STATIC ${LAGM_LMDB_SOURCE_DIR}/mdb.c ${LAGM_LMDB_SOURCE_DIR}/midl.c)
    target_include_directories(lagm_lmdb SYSTEM PUBLIC ${LAGM_LMDB_SOURCE_DIR})
    # Third-party C: its own dialect (GNU C) and the warnings of its own
    # Makefile, less the fall-through of its switches, without -Werror.
    set_target_properties(lagm_lmdb PROPERTIES C_EXTENSIONS ON C_VISIBILITY_PRESET hidden)
    target_compile_options(lagm_lmdb PRIVATE -W -Wall -Wno-unused-parameter -Wbad-function-cast
      -Wuninitialized -Wno-implicit-fallthrough -Wno-unused-but-set-variable)
    find_package(Threads REQUIRED)
    target_link_libraries(lagm_lmdb PUBLIC Threads::Threads)
    file(STRINGS ${LAGM_LMDB_SOURCE_DIR}/lmdb.h lmdb_version
      REGEX "^#define MDB_VERSION_(MAJOR|MINOR|PATCH)[ \t]")
    string(REGEX REPLACE "[^;]*[ \t]([0-9]+)" "\\1" lmdb_version "${lmdb_version}")
    string(REPLACE ";" "." lmdb_version "${lmdb_version}")
    message(STATUS "LMDB ${lmdb_version} built from ${LAGM_LMDB_SOURCE_DIR}")
    set(have_lmdb ON)
  else()
    message(STATUS "LMDB sources not found in ${LAGM_LMDB_SOURCE_DIR}: no LMDB backend")
  endif()
else()
  find_path(LMDB_INCLUDE_DIR lmdb.h)
  find_library(LMDB_LIBRARY lmdb)
  if(LMDB_INCLUDE_DIR AND LMDB_LIBRARY)
    add_library(lagm_lmdb INTERFACE)
    target_include_directories(lagm_lmdb SYSTEM INTERFACE ${LMDB_INCLUDE_DIR})
    target_link_libraries(lagm_lmdb INTERFACE ${LMDB_LIBRARY})
    set(have_lmdb ON)
  endif()
endif()
set(LAGM_KVS_HAVE_LMDB ${have_lmdb} CACHE INTERNAL "The store has its LMDB backend")
