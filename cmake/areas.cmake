# One static library per area of the source tree, and one test program per
# area, so that each area builds and tests on its own.
#
# nolva_area(NAME <lib> ROOT <dir> SOURCES <globs...> [EXCLUDE <regex>]
#            [INCLUDE <dirs...>] [DEPS <targets...>] [PCH <headers...>]
#            [TEST_PCH <headers...>])
# Sources are globbed under ROOT/src, tests under ROOT/tests with the same
# globs, each test file named *_test.cpp. Where NOLVA_PCH is on, the library
# precompiles PCH (large headers most of its files include) and the test
# program those and TEST_PCH; with clang, the common headers below too (g++
# reads a precompiled header more slowly than these few headers themselves).

# The standard and {fmt} headers nearly every file includes.
set(nolva_pch
  <algorithm> <atomic> <chrono> <cstddef> <cstdint> <expected> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <span> <string> <string_view> <utility> <variant> <vector>
  <fmt/format.h>)
# And those nearly every test file includes.
set(nolva_test_pch <fstream> <sstream> <thread> <gtest/gtest.h> <gmock/gmock.h>)

# nolva_pch(<target> <headers...>): the target's precompiled header, of the
# headers given that are not common ones (<...>) unless the compiler is clang.
function(nolva_pch target)
  if(NOT NOLVA_PCH)
    return()
  endif()
  set(headers ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(FILTER headers EXCLUDE REGEX "^<")
  endif()
  if(headers)
    target_precompile_headers(${target} PRIVATE ${headers})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Without the headers' times in it, ccache can keep the header.
      target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
endfunction()

# nolva_unity(<target>): the target's files compiled NOLVA_UNITY to a batch.
function(nolva_unity target)
  if(NOLVA_UNITY GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${NOLVA_UNITY})
  endif()
endfunction()

# nolva_test_cost(<test>): the test's usual seconds from nolva/tests/slow_tests.txt,
# so that ctest starts it before shorter ones.
function(nolva_test_cost test)
  foreach(line IN LISTS nolva_slow_tests)
    if(line MATCHES "^${test} +([0-9]+)$")
      set_tests_properties(${test} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

function(nolva_area)
  cmake_parse_arguments(A "" "NAME;ROOT;EXCLUDE" "SOURCES;INCLUDE;DEPS;PCH;TEST_PCH" ${ARGN})
  set(srcs "")
  set(tests "")
  foreach(g IN LISTS A_SOURCES)
    file(GLOB found CONFIGURE_DEPENDS "${A_ROOT}/src/${g}")
    list(APPEND srcs ${found})
    string(REGEX REPLACE "\\.cpp$" "_test.cpp" tg "${g}")
    file(GLOB tfound CONFIGURE_DEPENDS "${A_ROOT}/tests/${tg}")
    list(APPEND tests ${tfound})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
    list(FILTER tests EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  list(REMOVE_DUPLICATES srcs)
  list(REMOVE_DUPLICATES tests)
  if(srcs)
    add_library(${A_NAME} STATIC ${srcs})
    target_include_directories(${A_NAME} PUBLIC ${A_INCLUDE})
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
    nolva_pch(${A_NAME} ${nolva_pch} ${A_PCH})
    nolva_unity(${A_NAME})
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${A_INCLUDE})
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
  endif()
  if(NOLVA_TESTS AND tests)
    add_executable(${A_NAME}_tests ${tests})
    target_link_libraries(${A_NAME}_tests PRIVATE ${A_NAME} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${A_NAME}_tests PRIVATE
      NOLVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NOLVA_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_compile_options(${A_NAME}_tests PRIVATE ${NOLVA_TEST_COMPILE_OPTIONS})
    nolva_pch(${A_NAME}_tests ${nolva_pch} ${nolva_test_pch} ${A_PCH} ${A_TEST_PCH})
    nolva_unity(${A_NAME}_tests)
    add_test(NAME ${A_NAME} COMMAND ${A_NAME}_tests)
    nolva_test_cost(${A_NAME})
  endif()
endfunction()

# Programs named <root>/<area>/<name><suffix>.cpp (benchmarks, fuzz targets),
# each linked to the library <area> and placed in the current binary folder.
# Sets <out> to their target names.
function(nolva_area_programs root suffix out)
  file(GLOB sources CONFIGURE_DEPENDS ${root}/*/*${suffix}.cpp)
  set(names "")
  foreach(src IN LISTS sources)
    get_filename_component(dir ${src} DIRECTORY)
    get_filename_component(area ${dir} NAME)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${area})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
