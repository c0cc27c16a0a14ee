# The runtime core as layers, each a target that sees its own headers and
# those of the layers below it, and nothing else: an include that runs up a
# layer fails to build.
#
# A layer reaches headers through views in the build folder, one folder per
# layer holding a link to that layer's source folder and nothing more, so
# `#include "stream/stream.h"` finds nothing where no view of stream/ is on
# the path. The core sees the platform through platform.h alone; the
# providers see the whole of src/platform/ and none of the core.
#
#   doscopy_layer_view(NAME PATH)      a view holding src/PATH as PATH
#   doscopy_layer(NAME SOURCES... BELOW LAYERS... VIEWS VIEWS...)
#
# Each layer's headers are also compiled on their own within the layer
# (dosrt_NAME_headers), so that a header's upward include fails even where
# no source of the layer includes that header.

set(DOSCOPY_LAYER_VIEWS ${PROJECT_BINARY_DIR}/layers)

function(doscopy_layer_view name path)
  set(view ${DOSCOPY_LAYER_VIEWS}/${name})
  get_filename_component(parent ${view}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${path} ${view}/${path} SYMBOLIC)
  add_library(dosrt_view_${name} INTERFACE)
  target_include_directories(dosrt_view_${name} INTERFACE ${view})
endfunction()

# The headers of a layer's folder that a source of its own cannot include
# alone: the pieces of the block steps, which a set's file includes inside
# its region after naming its namespace (src/text/lane_steps.h).
set(DOSCOPY_HEADERS_NOT_ALONE "lane_(ops|drop|stage|steps)\\.h$|lanes_x86\\.h$")

function(doscopy_layer name)
  cmake_parse_arguments(ARG "" "" "BELOW" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(dosrt_${name} OBJECT ${sources})
  doscopy_layer_view(${name} ${name})
  target_link_libraries(dosrt_${name} PUBLIC dosrt_view_${name})
  foreach(below ${ARG_BELOW})
    target_link_libraries(dosrt_${name} PUBLIC ${below})
  endforeach()
  doscopy_host_flags(dosrt_${name} STRICT)

  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/${name}/*.h)
  set(checks)
  foreach(header ${headers})
    if(header MATCHES "${DOSCOPY_HEADERS_NOT_ALONE}")
      continue()
    endif()
    string(REGEX REPLACE "[/.]" "_" stem ${header})
    set(check ${CMAKE_CURRENT_BINARY_DIR}/layer_headers/${stem}.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${header}\"\n")
    list(APPEND checks ${check})
  endforeach()
  if(checks)
    add_library(dosrt_${name}_headers OBJECT ${checks})
    target_link_libraries(dosrt_${name}_headers PRIVATE dosrt_${name})
    doscopy_host_flags(dosrt_${name}_headers STRICT)
  endif()
endfunction()
