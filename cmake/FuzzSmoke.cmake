# cmake -DFUZZER=<fuzz target> -DWORK=<folder> -DSECONDS=<n> -DSEEDS=<dir;...> -P FuzzSmoke.cmake
# Runs a libFuzzer target for a few seconds from its seeds, in a fresh
# corpus under WORK (the seed folders are only read), and fails when the
# target does not run clean: a crash, a sanitizer report, a leak or a slow
# input. Whatever made it fail is kept in WORK.
foreach(var FUZZER WORK SECONDS SEEDS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "FuzzSmoke.cmake: ${var} not given")
  endif()
endforeach()
foreach(seeds IN LISTS SEEDS)
  if(NOT IS_DIRECTORY "${seeds}")
    message(FATAL_ERROR "FuzzSmoke.cmake: no seed folder ${seeds}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=60 -print_final_stats=1
          -artifact_prefix=${WORK}/ "${WORK}/corpus" ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); its artifacts are in ${WORK}")
endif()
