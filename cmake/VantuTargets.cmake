# Shared helpers for the project's targets.

# Data shared with the project's neighbours (recorded traces, reference vectors) sits next to the
# checkout; tests and benchmarks reach it through this path, never through a fixed one.
set(VANTU_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
get_filename_component(VANTU_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared" ABSOLUTE)

# Warnings for our own code only (generated code and dependencies stay quiet).
# OWN_SOURCES: for targets that also compile generated code (a QML module compiles the QML
# compiler's output), the flags go to the C++ files listed so far that live in the source tree.
function(vantu_warnings target)
  cmake_parse_arguments(W "OWN_SOURCES" "" "" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  set(flags -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
  if(NOT W_OWN_SOURCES)
    target_compile_options(${target} PRIVATE ${flags})
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE)
    if(path MATCHES "\\.cpp$" AND NOT path MATCHES "^${CMAKE_BINARY_DIR}/")
      set_property(SOURCE "${path}" APPEND PROPERTY COMPILE_OPTIONS ${flags})
    endif()
  endforeach()
endfunction()

# Adds each listed folder that has a CMakeLists.txt.
# VANTU_SKIP_AREAS (a list of folders) leaves areas out of a local build while they are rebuilt.
macro(vantu_add_areas)
  foreach(area ${ARGN})
    if(area IN_LIST VANTU_SKIP_AREAS)
      message(STATUS "skipping ${area}")
    elseif(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt")
      add_subdirectory(${area})
    endif()
  endforeach()
endmacro()

# Adds every direct sub-folder that has a CMakeLists.txt (tests/<area>, bench/<area>), except the
# ones named after EXCEPT (added by the caller already).
macro(vantu_add_all_subdirs)
  cmake_parse_arguments(_vantu_subdirs "" "" "EXCEPT" ${ARGN})
  file(GLOB _vantu_children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT _vantu_children)
  foreach(child ${_vantu_children})
    file(RELATIVE_PATH _vantu_rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${child}")
    if(child IN_LIST _vantu_subdirs_EXCEPT)
      continue()
    elseif(_vantu_rel IN_LIST VANTU_SKIP_AREAS)
      message(STATUS "skipping ${_vantu_rel}")
    elseif(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endmacro()

# A Qt Test suite registered with CTest, linked with the test kit (tests/common) and running with
# standard locations in test mode:
#   vantu_qt_test(NAME [SERVER] SOURCES sources... LIBS libs... [ENV VAR=value...] [TIMEOUT seconds])
# SERVER: the suite starts vantu-server itself; it is built first, and the suite is left out of a
# build without it.
function(vantu_qt_test name)
  cmake_parse_arguments(T "SERVER" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(T_SERVER AND NOT TARGET vantu-server)
    return()
  endif()
  add_executable(${name} ${T_SOURCES} "${VANTU_CMAKE_DIR}/../tests/common/TestMode.cpp")
  target_link_libraries(${name} PRIVATE Qt6::Test vantu_test_kit ${T_LIBS})
  vantu_warnings(${name})
  if(T_SERVER)
    add_dependencies(${name} vantu-server)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" ${T_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(T_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()
