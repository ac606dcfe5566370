# GoogleTest is built from Debian's source package for every architecture,
# so the cross builds get ARM test binaries that run under qemu.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The test programs are most of what a build compiles, and GoogleTest's
# headers most of each test file: every test program compiles its files in
# batches (a unity build) on one precompiled header of GoogleTest and the
# standard library, made once per build by vesk_test_headers. The batches
# are small so that two cores stay busy to the end of the build. The tests'
# own code is compiled at -O1 (a third less compile time than -O2); what
# they test, the libraries and plug-ins, keeps the build's optimisation.
set(VESK_TEST_CODE_OPTIONS -O1)
# Under AddressSanitizer the tests' own code is checked for memory errors but
# not for undefined behaviour, whose checks double its compile time; what the
# tests test keeps both.
if(VESK_SANITIZE STREQUAL "address")
  list(APPEND VESK_TEST_CODE_OPTIONS -fno-sanitize=undefined,float-cast-overflow)
endif()
foreach(_library gtest gtest_main gmock gmock_main)
  target_compile_options(${_library} PRIVATE ${VESK_TEST_CODE_OPTIONS})
endforeach()
add_executable(vesk_test_headers EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/TestHeaders.cpp)
target_link_libraries(vesk_test_headers PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
target_compile_options(vesk_test_headers PRIVATE ${VESK_TEST_CODE_OPTIONS})
target_precompile_headers(vesk_test_headers PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TestHeaders.h)

# vesk_test_sources(<target>): the batches and, for a test program, the
# shared header (a library is compiled for another kind of code, -fPIC,
# which a program's header cannot serve).
function(vesk_test_sources target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${target} PRIVATE ${VESK_TEST_CODE_OPTIONS})
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} REUSE_FROM vesk_test_headers)
  endif()
endfunction()

# vesk_add_test(<name> SOURCES ... LIBRARIES ...): one GoogleTest executable,
# each test case registered with CTest (run under the emulator when cross building).
function(vesk_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vesk_test_sources(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()
