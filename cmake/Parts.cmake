# Each area of work keeps its own list file in a folder, so that work on one
# area never edits another's lines: <folder>/<area>.cmake, included when present.
set(OMBREL_AREAS foundation engine controls mainwindow dialogs about)
macro(ombrel_include_areas)
  foreach(_area IN LISTS OMBREL_AREAS)
    include(${CMAKE_CURRENT_SOURCE_DIR}/${_area}.cmake OPTIONAL)
  endforeach()
endmacro()
