# cmake -DFUZZER=<fuzz target> -DWORK=<folder> -DSECONDS=<n> -DSEEDS=<dir;...> -P FuzzSmoke.cmake
# Runs a libFuzzer target for SECONDS seconds from its seeds, in a fresh
# corpus under WORK (the seed folders are only read), and fails when
# libFuzzer stops the target early or the target exits with an error:
# - a crash (a deadly signal, an abort);
# - an AddressSanitizer or UndefinedBehaviorSanitizer report (the fuzz build
#   makes both fatal);
# - a leak (LeakSanitizer, when the target exits);
# - an input that runs longer than SLOW_INPUT_SECONDS (the targets take
#   microseconds to milliseconds per input: a few seconds can only be a hang
#   or a blow-up, even on a loaded machine);
# - an input that makes the target use more than libFuzzer's memory limit
#   (its default -rss_limit_mb, 2048 MB).
# Whatever made it fail is kept in WORK. A failed run ends with the line
# "<FUZZER> failed (<result>); its artifacts are in <WORK>" and exit status 1.
set(SLOW_INPUT_SECONDS 5)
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
  COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=${SLOW_INPUT_SECONDS} -print_final_stats=1
          -artifact_prefix=${WORK}/ "${WORK}/corpus" ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  # The verdict is written as the target's output is, on a line of its own
  # that those who check the harness can match: message() would lay it out,
  # breaking it at spaces near 80 columns wherever the paths in it end, that
  # is, at places that depend on where the project is checked out.
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo
                  "${FUZZER} failed (${result}); its artifacts are in ${WORK}")
  message(FATAL_ERROR "The smoke run failed.")
endif()
