# tavro_library(<name> SOURCES <files>... [DEPS <targets>...])
# A product library made of the listed sources, headers and forms. Includes
# name their folder from the repository root ("links/comport.h").
function(tavro_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "tavro_library(${name}) lists no sources")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tavro_sanitizer_suppressions(<variable> <suppressions file>)
# Sets the variable to a sanitizer's options (LSAN_OPTIONS, TSAN_OPTIONS) for
# a run under ctest, with the given suppressions. The file's path is quoted:
# the sanitizers' option parser ends an unquoted value at a space, a colon or
# a comma, any of which the checkout's path may hold.
function(tavro_sanitizer_suppressions out suppressions)
  set(${out} "suppressions=\"${suppressions}\":print_suppressions=0" PARENT_SCOPE)
endfunction()
# LeakSanitizer's, for everything ctest runs here.
tavro_sanitizer_suppressions(TAVRO_LSAN_OPTIONS ${PROJECT_SOURCE_DIR}/tests/lsan.supp)

# tavro_test(<name> SOURCES <files>... [LIBS <targets>...] [LABELS <labels>...])
# One Qt Test executable registered with ctest. GUI tests run offscreen. The
# time limits only guard against a hang; they are sized for a slow machine
# under load, on which a whole suite may take many times its usual minute.
function(tavro_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  set(_environment "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=1800000;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0;LSAN_OPTIONS=${TAVRO_LSAN_OPTIONS};UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(TAVRO_TSAN)
    # A report fails the test (the sanitizer's exit code); the suppressions
    # hold only what Qt synchronises out of the sanitizer's sight.
    target_link_libraries(${name} PRIVATE tavro_tsanclone)
    tavro_sanitizer_suppressions(_tsan_options ${PROJECT_SOURCE_DIR}/tests/tsan.supp)
    list(APPEND _environment "TSAN_OPTIONS=${_tsan_options}:second_deadlock_stack=1")
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 3600
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "${_environment}")
endfunction()

# tavro_place_action_file(<target> [FOLDER <folder>])
# After each build of the target, places an action file holding an empty
# library beside its executable (or in the folder given, the one it reads
# its library from) when none is there (an existing one is left untouched),
# so that a fresh build starts without "配置文件不存在".
function(tavro_place_action_file target)
  cmake_parse_arguments(ARG "" "FOLDER" "" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER $<TARGET_FILE_DIR:${target}>)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DFILE=${ARG_FOLDER}/actions.json
            -P ${PROJECT_SOURCE_DIR}/cmake/PlaceActionFile.cmake
    VERBATIM)
endfunction()
