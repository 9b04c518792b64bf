# lagm_httplib: cpp-httplib for lagm-exporter and its tests.
#
# Native builds use the system's compiled cpp-httplib (Debian's
# libcpp-httplib-dev; its pkg-config file carries the feature macros its ABI
# was built with). Debian has no build of it for a cross target, so a cross
# build takes the library's single header, header-only, from Debian's source
# package of cpp-httplib: `apt-get source` with a private deb-src list made
# from the machine's Debian sources and private apt state, all in the build
# tree, so the machine's apt configuration is left as it is. The download
# happens once, at the first configure of a cross build; a native build
# fetches nothing. Without either, lagm_httplib is not defined and
# LAGM_HTTPLIB_MISSING says what is missing (the Debian package to install).
if(TARGET lagm_httplib)
  return()
endif()
set(LAGM_HTTPLIB_MISSING "")

if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(CPP_HTTPLIB QUIET IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  if(TARGET PkgConfig::CPP_HTTPLIB)
    add_library(lagm_httplib INTERFACE)
    target_link_libraries(lagm_httplib INTERFACE PkgConfig::CPP_HTTPLIB)
  elseif(NOT PKG_CONFIG_FOUND)
    set(LAGM_HTTPLIB_MISSING "no pkg-config to find it with (install the Debian packages pkg-config and libcpp-httplib-dev)")
  else()
    set(LAGM_HTTPLIB_MISSING "pkg-config finds no cpp-httplib (install the Debian package libcpp-httplib-dev)")
  endif()
  return()
endif()

set(LAGM_HTTPLIB_SOURCE_DIR "" CACHE PATH
  "A directory with cpp-httplib's single header httplib.h for cross builds (empty: fetch Debian's source package)")

# lagm_fetch_httplib_source(work): unpacks Debian's cpp-httplib source
# package (its patches applied) under work/src; sets lagm_httplib_fetched to
# the unpacked directory, or to "" with a message saying why not.
function(lagm_fetch_httplib_source work)
  set(lagm_httplib_fetched "" PARENT_SCOPE)
  find_program(LAGM_APT_GET apt-get)
  find_program(LAGM_DPKG_SOURCE dpkg-source)
  if(NOT LAGM_APT_GET OR NOT LAGM_DPKG_SOURCE)
    message(WARNING "cpp-httplib: apt-get or dpkg-source (dpkg-dev) missing: cannot fetch its source")
    return()
  endif()
  # The machine's Debian sources as deb-src: deb822 stanzas get Types
  # deb-src, one-line entries "deb" becomes "deb-src".
  set(parts ${work}/sources.list.d)
  file(REMOVE_RECURSE ${parts})
  file(MAKE_DIRECTORY ${parts} ${work}/lists/partial ${work}/cache/archives/partial ${work}/src)
  file(GLOB deb822 /etc/apt/sources.list.d/*.sources)
  foreach(f ${deb822})
    file(READ ${f} text)
    string(REGEX REPLACE "(^|\n)Types:[^\n]*" "\\1Types: deb-src" text "${text}")
    get_filename_component(name ${f} NAME)
    file(WRITE ${parts}/${name} "${text}")
  endforeach()
  file(GLOB one_line /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  foreach(f ${one_line})
    file(STRINGS ${f} entries REGEX "^[ \t]*deb[ \t]")
    list(TRANSFORM entries REPLACE "^[ \t]*deb[ \t]" "deb-src ")
    list(JOIN entries "\n" text)
    get_filename_component(name ${f} NAME)
    file(WRITE ${parts}/${name}.list "${text}\n")
  endforeach()
  set(apt ${LAGM_APT_GET} -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=${parts}
    -o Dir::State::Lists=${work}/lists -o Dir::Cache=${work}/cache -o Debug::NoLocking=1
    -o APT::Sandbox::User=root)
  message(STATUS "cpp-httplib: fetching Debian's source package into ${work}")
  # An unreachable third-party source fails the update but not the fetch.
  execute_process(COMMAND ${apt} update OUTPUT_QUIET ERROR_VARIABLE update_errors)
  execute_process(COMMAND ${apt} source cpp-httplib WORKING_DIRECTORY ${work}/src
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE source_errors)
  file(REMOVE_RECURSE ${work}/lists ${work}/cache)
  file(GLOB unpacked LIST_DIRECTORIES true ${work}/src/cpp-httplib-*)
  list(FILTER unpacked INCLUDE REGEX "/cpp-httplib-[^/_]*$")
  if(NOT rc EQUAL 0 OR NOT unpacked)
    message(WARNING "cpp-httplib: apt-get source failed: ${update_errors}${source_errors}")
    return()
  endif()
  list(GET unpacked 0 dir)
  set(lagm_httplib_fetched ${dir} PARENT_SCOPE)
endfunction()

set(httplib_dir ${LAGM_HTTPLIB_SOURCE_DIR})
if(NOT httplib_dir)
  set(work ${CMAKE_BINARY_DIR}/_deps/cpp-httplib)
  file(GLOB httplib_dir ${work}/src/cpp-httplib-*/httplib.h)
  if(httplib_dir)
    get_filename_component(httplib_dir ${httplib_dir} DIRECTORY)
  else()
    lagm_fetch_httplib_source(${work})
    set(httplib_dir ${lagm_httplib_fetched})
  endif()
endif()
if(NOT httplib_dir OR NOT EXISTS ${httplib_dir}/httplib.h)
  string(CONCAT LAGM_HTTPLIB_MISSING "no httplib.h for this target: Debian's source package cpp-httplib "
    "could not be fetched (that needs the Debian package dpkg-dev) and LAGM_HTTPLIB_SOURCE_DIR names "
    "no directory with it")
  return()
endif()

file(STRINGS ${httplib_dir}/httplib.h httplib_version REGEX "^#define CPPHTTPLIB_VERSION ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" httplib_version "${httplib_version}")
message(STATUS "cpp-httplib ${httplib_version} header-only from ${httplib_dir}")
find_package(Threads REQUIRED)
add_library(lagm_httplib INTERFACE)
target_include_directories(lagm_httplib SYSTEM INTERFACE ${httplib_dir})
# poll(2) rather than select(2), as Debian builds its library; no TLS or
# compression (the exporter serves plain HTTP and the target has neither).
target_compile_definitions(lagm_httplib INTERFACE CPPHTTPLIB_USE_POLL)
target_link_libraries(lagm_httplib INTERFACE Threads::Threads)
