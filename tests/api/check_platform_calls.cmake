# Checks the library's undefined dynamic symbols against the platform
# contract (platform/contract.list): every reference without a symbol
# version (the C library's all carry one) is a contract call, or an
# extension of our platform referenced weakly; a strong reference to any
# other name, an extension among them, would keep the library from loading
# beside another platform's components.
#
#   cmake -DNM=<nm> -DLIB=<liblagm_kvs.so> -DLIST=<contract.list> [-DSANITIZED=ON]
#         -P check_platform_calls.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --undefined-only ${LIB}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()

file(STRINGS ${LIST} entries REGEX "^(contract|extension) ")
set(contract)
set(extensions)
foreach(entry ${entries})
  string(REGEX MATCH "^([a-z]+) +[a-z]+ +([A-Za-z0-9_]+)$" m "${entry}")
  if(CMAKE_MATCH_1 STREQUAL "contract")
    list(APPEND contract ${CMAKE_MATCH_2})
  else()
    list(APPEND extensions ${CMAKE_MATCH_2})
  endif()
endforeach()
# Weak references the toolchain itself leaves in every shared library.
set(toolchain_weak _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable __gmon_start__)

string(REPLACE "\n" ";" lines "${out}")
set(faults)
set(weak_seen)
foreach(line ${lines})
  # "  <type> <name>[@version]"
  if(NOT line MATCHES "^ +([A-Za-z]) +([^ ]+)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  if(name MATCHES "@")
    continue()
  endif()
  # A sanitizer runtime linked into the library answers its own calls and
  # the C library's that it intercepts, unversioned: there only the
  # platform components' names are checked.
  if(SANITIZED AND NOT name MATCHES "^(kvs_|pubr_|supv_|ipq_|tlv|if_index_)")
    continue()
  endif()
  if(name IN_LIST contract)
    continue()
  endif()
  if(type STREQUAL "w" AND (name IN_LIST extensions OR name IN_LIST toolchain_weak))
    list(APPEND weak_seen ${name})
    continue()
  endif()
  list(APPEND faults "${type} ${name}")
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "references outside the platform contract (strong, or not listed):\n  ${text}")
endif()
list(LENGTH contract n)
message(STATUS "platform calls within the contract of ${n} names; weak: ${weak_seen}")
