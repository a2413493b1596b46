# Adds every immediate subfolder of the calling folder that has a CMakeLists.txt,
# in name order, so each area keeps its own list and none edits a shared one.
macro(tavro_add_subfolders)
  file(GLOB _tavro_subs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _tavro_subs)
  foreach(_s ${_tavro_subs})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_s} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_s}/CMakeLists.txt)
      add_subdirectory(${_s})
    endif()
  endforeach()
endmacro()
