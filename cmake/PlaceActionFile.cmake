# cmake -DFILE=<path> -P PlaceActionFile.cmake
# Places an action file holding an empty library at FILE when none is there.
# A file that exists, whatever it holds, is never touched: it is the user's.
if(NOT DEFINED FILE OR FILE STREQUAL "")
  message(FATAL_ERROR "PlaceActionFile: FILE is not set")
endif()
if(NOT EXISTS "${FILE}" AND NOT IS_SYMLINK "${FILE}")
  file(WRITE "${FILE}" "[]\n")
endif()
