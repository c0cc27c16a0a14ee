# Objects for an executable that CMake's own compiler settings do not build
# (DOSCOPY.EXE, doscopy.exe): each source compiled by `compiler` with
# `flags`, its header dependencies tracked, the object list left in `out`.
function(doscopy_cross_objects out label compiler flags)
  set(objects)
  foreach(source ${ARGN})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${source})
    string(REGEX REPLACE "[/.]" "_" stem ${relative})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/obj/${stem}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/obj
      COMMAND ${compiler} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "${label}: compiling ${relative}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()
