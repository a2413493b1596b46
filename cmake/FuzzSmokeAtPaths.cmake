# cmake -DFUZZER=<fuzz target> -DWORK=<folder> -DSECONDS=<n> -DSEEDS=<dir;...>
#       -DPASS=<regex> -P FuzzSmokeAtPaths.cmake
# Runs FuzzSmoke.cmake on the target once for each of many lengths of the
# target's path (a link to it, named so that the path has that length) and
# fails unless the output of every run matches PASS. A check that judges a
# smoke run by its output must judge it alike wherever the project is checked
# out; what lays out text for a terminal (CMake wraps its messages at spaces
# near 80 columns) breaks lines at places that depend on the length of every
# path before them. The lengths run from 48 to 80 characters, around the
# width at which such lines break, and one is past 100.
foreach(var FUZZER WORK SECONDS SEEDS PASS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "FuzzSmokeAtPaths.cmake: ${var} not given")
  endif()
endforeach()

# Symbolizing a stack trace takes longer than a run of the target; the
# report the trace follows is the same without it.
set(ENV{UBSAN_OPTIONS} "print_stacktrace=0")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/links")
set(lengths "")
foreach(length RANGE 48 80)
  list(APPEND lengths ${length})
endforeach()
list(APPEND lengths 120)
set(failed_lengths "")
set(first_failure "")
foreach(length IN LISTS lengths)
  # The path is "./" and a name of the remaining length, in the links'
  # folder, so that its length does not depend on where that folder is.
  math(EXPR name_length "${length} - 2")
  string(REPEAT "x" ${name_length} name)
  file(CREATE_LINK "${FUZZER}" "${WORK}/links/${name}" SYMBOLIC)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DFUZZER=./${name} -DWORK=${WORK}/run -DSECONDS=${SECONDS}
            "-DSEEDS=${SEEDS}" -P ${CMAKE_CURRENT_LIST_DIR}/FuzzSmoke.cmake
    WORKING_DIRECTORY "${WORK}/links"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT output MATCHES "${PASS}")
    list(APPEND failed_lengths ${length})
    if(first_failure STREQUAL "")
      set(first_failure "${output}")
    endif()
  endif()
endforeach()
if(failed_lengths)
  list(JOIN failed_lengths ", " failed_lengths)
  message(NOTICE "The output of the run at the first of these lengths:\n${first_failure}")
  message(FATAL_ERROR "At target path lengths ${failed_lengths} the output of "
                      "the smoke run did not match ${PASS}")
endif()
