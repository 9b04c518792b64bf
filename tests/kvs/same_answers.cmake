# The library over our platform and over the contract-only one give the
# same answers, byte for byte, error lines included: both builds' lagm_answers
# read one store that our lagmctl loaded and our lagm_answers added
# malformed entries to, for each partition named by the probes and each
# partition service type.
#
#   cmake -DOURS=<our build's lagm_answers> -DLAGMCTL=<our build's lagmctl>
#         -DCONTRACT=<the contract build's lagm_answers> -DDESCRIPTIONS=<a,b>
#         -DWORK=<scratch directory> [-DEMULATOR=<words>] -P same_answers.cmake
cmake_minimum_required(VERSION 3.25)
foreach(program ${OURS} ${LAGMCTL})
  if(NOT EXISTS ${program})
    message(FATAL_ERROR "${program} is not built: build our platform's preset first "
      "(scripts/test does)")
  endif()
endforeach()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")

function(run out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LAGM_KVS_BACKEND=lmdb LAGM_KVS_DIR=${store}
      ${run_env} ${emulator} ${ARGN}
    OUTPUT_FILE ${out} ERROR_FILE ${out} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(READ ${out} text)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${text}")
  endif()
endfunction()

set(compared 0)
string(REPLACE "," ";" descriptions "${DESCRIPTIONS}")
foreach(description ${descriptions})
  get_filename_component(stem ${description} NAME_WE)
  set(store ${WORK}/${stem}/db)
  file(REMOVE_RECURSE ${WORK}/${stem})
  file(MAKE_DIRECTORY ${WORK}/${stem})
  set(run_env)
  run(${WORK}/${stem}/load.txt ${LAGMCTL} load --db ${store} ${description})
  run(${WORK}/${stem}/edge.txt ${OURS} --write-edge-cases)
  foreach(srv_type 2 1)
    foreach(ptn 0 1)
      set(run_env LAGM_PTN_SRV_TYPE=${srv_type})
      set(base ${WORK}/${stem}/ptn${ptn}_type${srv_type})
      run(${base}_ours.txt ${OURS} ${ptn})
      run(${base}_contract.txt ${CONTRACT} ${ptn})
      file(STRINGS ${base}_ours.txt ours)
      file(STRINGS ${base}_contract.txt theirs)
      list(LENGTH ours n)
      if(n LESS 100)
        message(FATAL_ERROR "${base}_ours.txt holds ${n} lines: too few answers to compare")
      endif()
      if(NOT ours STREQUAL theirs)
        set(i 0)
        foreach(line ${ours})
          list(GET theirs ${i} other)
          if(NOT line STREQUAL other)
            message(FATAL_ERROR "${stem}, partition ${ptn}, service type ${srv_type}: answers differ "
              "at line ${i}:\n  our platform:  ${line}\n  contract only: ${other}\n"
              "(${base}_ours.txt, ${base}_contract.txt)")
          endif()
          math(EXPR i "${i} + 1")
        endforeach()
        message(FATAL_ERROR "${stem}: the contract build gave more answers (${base}_contract.txt)")
      endif()
      math(EXPR compared "${compared} + ${n}")
    endforeach()
  endforeach()
endforeach()
message(STATUS "same answers: ${compared} lines compared")
