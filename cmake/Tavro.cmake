# moc and uic run again only when a file they already know changes, so a
# form or header that a re-glob adds to an existing build tree would be
# missed: when the globbed file list changes, drop the target's autogen
# stamp so that the next build runs them again.
function(tavro_refresh_autogen_on_new_files name files)
  string(SHA1 _hash "${files}")
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.sha1)
  set(_old "")
  if(EXISTS ${_stamp})
    file(READ ${_stamp} _old)
  endif()
  if(NOT _old STREQUAL _hash)
    file(WRITE ${_stamp} ${_hash})
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
  endif()
endfunction()

# tavro_library(<name> [DEPS <targets>...])
# A product library made of every source, header, form and resource list in
# the calling folder.
function(tavro_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(${name} STATIC ${_srcs})
  tavro_refresh_autogen_on_new_files(${name} "${_srcs}")
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tavro_test(<name> SOURCES <files>... [LIBS <targets>...] [LABELS <labels>...])
# One Qt Test executable registered with ctest. GUI tests run offscreen.
function(tavro_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 300
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
