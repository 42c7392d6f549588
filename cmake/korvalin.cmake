# `make run` builds the target `show`: korvalin-pc and every program beside it.
add_custom_target(show)

# korvalin_program(target OUTPUT name SOURCES ... [LIBS ...] [DIR dir])
# A program of the show: links the services and lands in build/show/ (or
# DIR) as `name`.
function(korvalin_program target)
  cmake_parse_arguments(P "" "OUTPUT;DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT P_DIR)
    set(P_DIR ${KORVALIN_SHOW_DIR})
  endif()
  if(KORVALIN_WEB)  # a program of the show becomes a module of the page
    if(P_DIR STREQUAL KORVALIN_SHOW_DIR)
      korvalin_web_module(${target} ${P_OUTPUT} SOURCES ${P_SOURCES} LIBS ${P_LIBS})
    endif()
    return()
  endif()
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBS} services services_guest)
  if(KORVALIN_DOS)  # KORVALIN.EXE and the parts, linked by services/dos/link.sh
    if(P_OUTPUT STREQUAL KORVALIN)
      set(P_OUTPUT KORVALIN.EXE)
    endif()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${P_OUTPUT} RUNTIME_OUTPUT_DIRECTORY ${P_DIR})
    set_target_properties(${target} PROPERTIES SUFFIX "")
    add_dependencies(show ${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${P_OUTPUT}
    RUNTIME_OUTPUT_DIRECTORY ${P_DIR})
  add_dependencies(${target} korvalin-pc)
  if(P_DIR STREQUAL KORVALIN_SHOW_DIR)
    add_dependencies(show ${target})
  endif()
endfunction()

# korvalin_part(target NUMBER 003 SOURCES ... [LIBS ...]): part program KORVALIN.003.
function(korvalin_part target)
  cmake_parse_arguments(P "" "NUMBER" "SOURCES;LIBS" ${ARGN})
  korvalin_program(${target} OUTPUT KORVALIN.${P_NUMBER} SOURCES ${P_SOURCES} LIBS ${P_LIBS})
endfunction()

# korvalin_tests(dir): a folder of tests, guests and tools for them, added
# only when the test libraries are there.
function(korvalin_tests dir)
  if(KORVALIN_TESTS)
    add_subdirectory(${dir})
  endif()
endfunction()

# korvalin_test(target SOURCES ... [LIBS ...] [ALONE filter]): a GoogleTest
# binary run by CTest. The tests the gtest filter ALONE names judge real
# time closely (a key's effect within a few retraces, a window redrawn
# within a moment of a resize): CTest runs each of them with no other test
# beside it.
function(korvalin_test target)
  cmake_parse_arguments(P "" "ALONE" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBS} testkit GTest::gtest_main)
  add_dependencies(${target} korvalin-pc)
  if(P_ALONE)
    gtest_discover_tests(${target} TEST_FILTER "-${P_ALONE}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
    gtest_discover_tests(${target} TEST_FILTER "${P_ALONE}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# korvalin_bench(target SOURCES ... [LIBS ...] [INCLUDES ...]): a Google
# Benchmark binary (not a test), built with the tests.
function(korvalin_bench target)
  if(NOT KORVALIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  target_include_directories(${target} PRIVATE ${P_INCLUDES})
  target_link_libraries(${target} PRIVATE ${P_LIBS} benchmark::benchmark_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
