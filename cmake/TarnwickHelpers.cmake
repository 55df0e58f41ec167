# tarnwick_library(NAME DIR [DEPS ...])
# A library made of every .cpp directly inside DIR (not its subfolders), so that
# adding a file needs no edit here. Headers are included from the project root:
#   #include "container/mp4_file.h"
# A DIR without sources is a mistake in the build, not an empty library.
function(tarnwick_library name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT _srcs)
    message(FATAL_ERROR "tarnwick_library(${name}): no .cpp in ${dir}")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# tarnwick_gtest(NAME DIR [LIBS ...] [SOURCES FILE ...] [THREADS FILE ...]): one GoogleTest
# program of every .cpp in DIR and the SOURCES. The files of DIR named after THREADS test code
# that runs threads: they make a program of their own, NAME_threads, with the SOURCES and the
# files of DIR that hold no test (those not named *_test.cpp); its tests carry the label
# "threads", and the target thread_tests builds it (the ThreadSanitizer run builds and runs
# only those).
function(tarnwick_gtest name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _gtest "" "" "SOURCES;THREADS")
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT _srcs)
    message(FATAL_ERROR "tarnwick_gtest(${name}): no .cpp in ${dir}")
  endif()
  set(_threaded)
  foreach(_file IN LISTS _gtest_THREADS)
    if(NOT "${dir}/${_file}" IN_LIST _srcs)
      message(FATAL_ERROR "tarnwick_gtest(${name}): no ${_file} in ${dir}")
    endif()
    list(APPEND _threaded "${dir}/${_file}")
  endforeach()
  list(REMOVE_ITEM _srcs ${_threaded})
  _tarnwick_gtest_program(${name} "${_srcs};${_gtest_SOURCES}" "${_gtest_UNPARSED_ARGUMENTS}")
  if(_threaded)
    set(_helpers ${_srcs})
    list(FILTER _helpers EXCLUDE REGEX "_test\\.cpp$")
    _tarnwick_gtest_program(${name}_threads "${_threaded};${_helpers};${_gtest_SOURCES}" "${_gtest_UNPARSED_ARGUMENTS}"
                            LABELS threads)
    add_dependencies(thread_tests ${name}_threads)
  endif()
endfunction()

# _tarnwick_gtest_program(NAME SOURCES LIBS [PROPERTY VALUE ...]): the program and its tests,
# which carry the given properties.
function(_tarnwick_gtest_program name sources libs)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${libs} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNWICK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(_properties)
  if(ARGN)
    set(_properties PROPERTIES ${ARGN})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ${_properties})
endfunction()
