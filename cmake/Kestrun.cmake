# Helpers shared by the folder libraries and their tests.

# kestrun_library(NAME [OWN_PCH] DEPS ...): a static library of every source under the current
# folder. The libraries are compiled with the same options, so under clang they share the first
# one's precompiled header; OWN_PCH is for a library whose own options change how the headers'
# code compiles (floating-point contraction off), which needs one made with them. GCC, which
# wants the definitions to match, makes one for each.
function(kestrun_library name)
  cmake_parse_arguments(ARG "OWN_PCH" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  get_property(pch_target GLOBAL PROPERTY KESTRUN_LIBRARY_PCH_TARGET)
  if(pch_target AND NOT ARG_OWN_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    kestrun_speed_up(${name} PCH_FROM ${pch_target})
  else()
    kestrun_speed_up(${name})
    if(NOT pch_target AND NOT ARG_OWN_PCH)
      set_property(GLOBAL PROPERTY KESTRUN_LIBRARY_PCH_TARGET ${name})
    endif()
  endif()
endfunction()

# The headers every precompiled header holds.
set(KESTRUN_PCH_HEADERS <cstdint> <cstring> <atomic> <algorithm> <string> <vector>
  "${PROJECT_SOURCE_DIR}/os/core/String.h" "${PROJECT_SOURCE_DIR}/os/core/Vector.h")

# Unity batches and precompiled headers for one target (KESTRUN_UNITY, KESTRUN_PCH). Files of
# one target share a batch, so names at file scope (also in anonymous namespaces) must differ
# between them; test helpers shared by several files live in tests/support. PCH_FROM names a
# target whose precompiled header this one uses instead of making its own.
function(kestrun_speed_up name)
  cmake_parse_arguments(ARG "NO_UNITY" "PCH_FROM;BATCH" "" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH ${KESTRUN_UNITY_BATCH})
  endif()
  if(KESTRUN_UNITY AND NOT ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  endif()
  if(KESTRUN_PCH AND ARG_PCH_FROM)
    # A target that itself reuses another's header names that one.
    get_target_property(origin ${ARG_PCH_FROM} PRECOMPILE_HEADERS_REUSE_FROM)
    if(origin)
      set(ARG_PCH_FROM ${origin})
    endif()
    target_precompile_headers(${name} REUSE_FROM ${ARG_PCH_FROM})
  elseif(KESTRUN_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS} ${KESTRUN_PCH_HEADERS})
  endif()
  if(KESTRUN_PCH)
    # GCC 12 reports std::string copies as out of bounds when they come from a precompiled header.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds> $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow>)
  endif()
endfunction()

# Test code needs little optimisation and compiles about a third faster at -O1; the
# libraries under test keep the build type's level. Under the sanitizers test code compiles
# three times faster at -O0 without the fuzzers' coverage hooks, which only the fuzz targets
# use; the libraries keep theirs, since the fuzz targets link the same ones.
set(KESTRUN_TEST_OPTIMIZE -O1 CACHE STRING "Optimisation of the test binaries' own code (empty: the build type's)")
set(KESTRUN_SANITIZED_TEST_OPTIMIZE -O0 CACHE STRING
  "Optimisation of the test binaries' own code in the sanitizer builds (empty: the build type's)")
function(kestrun_test_flags name)
  set(level "${KESTRUN_TEST_OPTIMIZE}")
  if(KESTRUN_SANITIZED_BUILD)
    set(level "${KESTRUN_SANITIZED_TEST_OPTIMIZE}")
  endif()
  if(level AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    target_compile_options(${name} PRIVATE ${level})
  endif()
  if(KESTRUN_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# kestrun_library_code_first(NAME LIBRARY ...): the test binary NAME takes the libraries'
# copies of the inline and template functions that its own code also instantiates. The linker
# keeps the first copy it reads, and the test objects come first: without this, library code
# at the build type's level calls the test code's unoptimised copies (a heap's sift, a
# vector's element access), which makes some suites twice as slow under the sanitizers. The
# libraries' objects are read whole before the test objects; the same libraries follow them
# as usual.
function(kestrun_library_code_first name)
  foreach(library IN LISTS ARGN)
    if(library MATCHES "^kestrun_" AND TARGET ${library})
      get_target_property(type ${library} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        # One option per library: CMake folds repeated options into one.
        target_link_options(${name} PRIVATE
          "SHELL:-Wl,--whole-archive $<TARGET_FILE:${library}> -Wl,--no-whole-archive")
      endif()
    endif()
  endforeach()
endfunction()

# kestrun_tool_code(NAME LIBRARY ...): a command-line tool whose own code reads its options and
# calls the libraries' code. The sanitizer builds compile it like test code (about half the
# time of the library level) and, as for the test binaries, link the libraries' objects
# first, so that library code keeps its own optimised copies of shared inline functions.
function(kestrun_tool_code name)
  if(KESTRUN_SANITIZED_BUILD)
    kestrun_test_flags(${name})
    kestrun_library_code_first(${name} ${ARGN})
  endif()
endfunction()

# kestrun_optimised_test_sources(FILE ...): test sources of the current folder compiled at -O1
# in the sanitizer builds, for the few whose own code does the heavy work. Each is compiled
# alone: a unity batch and the precompiled header are made at the test code's level.
function(kestrun_optimised_test_sources)
  if(KESTRUN_SANITIZED_BUILD)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O1 SKIP_UNITY_BUILD_INCLUSION ON
      SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Unity batches and the precompiled header of a target of test code. Test code is compiled with
# the same options everywhere, so under clang every such target shares the first one's
# precompiled header (clang takes the extra definitions some of them have); GCC wants the
# definitions to match, so there each makes its own.
#
# Under clang that header also holds the code of its inline functions and of the templates it
# instantiates (-fpch-codegen): kestrun_test_pch_code compiles that code once, and every test
# binary links it instead of each batch generating its own copy (a second or more of each
# batch's time at -O0 under the sanitizers).
function(kestrun_test_speed_up name)
  # The binaries whose sources share no names at file scope take larger batches in the
  # sanitizer builds (KESTRUN_TEST_UNITY_BATCH, see CMakeLists.txt).
  set(batch ${KESTRUN_UNITY_BATCH})
  if(KESTRUN_SANITIZED_BUILD AND name IN_LIST KESTRUN_LARGE_BATCH_TESTS)
    set(batch ${KESTRUN_TEST_UNITY_BATCH})
  endif()
  get_property(pch_target GLOBAL PROPERTY KESTRUN_TEST_PCH_TARGET)
  if(pch_target AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    kestrun_speed_up(${name} PCH_FROM ${pch_target} BATCH ${batch})
  else()
    kestrun_speed_up(${name} BATCH ${batch} <gtest/gtest.h> <gmock/gmock.h> <filesystem> <fstream> <thread>)
    set_property(GLOBAL PROPERTY KESTRUN_TEST_PCH_TARGET ${name})
    if(KESTRUN_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      kestrun_test_pch_code(${name})
    endif()
  endif()
  if(TARGET kestrun_test_pch_code)
    get_target_property(type ${name} TYPE)
    if(type STREQUAL "EXECUTABLE")
      # The header's code includes inline functions no test calls whose callees GoogleTest's
      # libraries lack (gmock's, the char8_t printers): the linker drops the unused sections
      # before it looks for what they call.
      target_link_libraries(${name} PRIVATE kestrun_test_pch_code)
      target_link_options(${name} PRIVATE -Wl,--gc-sections)
    endif()
  endif()
endfunction()

# The object of the code in ORIGIN's precompiled header (see kestrun_test_speed_up), compiled
# as test code.
function(kestrun_test_pch_code origin)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${origin}.dir)
  set_source_files_properties(${dir}/cmake_pch.hxx.cxx PROPERTIES COMPILE_OPTIONS -fpch-codegen)
  # CMake compiles no precompiled header of its own as a source: a copy, given to the compiler
  # as a C++ source whose type it then takes from the name ("-x none"). It writes no
  # dependency file for it, which the copy's own dependency stands for. Each function and
  # datum in a section of its own lets the test binaries drop the unused ones (--gc-sections).
  set(code ${CMAKE_CURRENT_BINARY_DIR}/kestrun_test_pch_code.pch)
  add_custom_command(OUTPUT ${code} COMMAND ${CMAKE_COMMAND} -E copy ${dir}/cmake_pch.hxx.pch ${code}
    DEPENDS ${dir}/cmake_pch.hxx.pch VERBATIM)
  set_source_files_properties(${code} PROPERTIES LANGUAGE CXX
    COMPILE_OPTIONS "-x;none;-Wno-unused-command-line-argument;-ffunction-sections;-fdata-sections")
  add_library(kestrun_test_pch_code OBJECT ${code})
  set_target_properties(kestrun_test_pch_code PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(kestrun_test_pch_code PRIVATE -fPIE)
  kestrun_test_flags(kestrun_test_pch_code)
endfunction()

# kestrun_test(NAME DIR folder DEPS ...): one GoogleTest binary of every test source in the folder.
function(kestrun_test name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  # Support sources that several binaries use are compiled once, in kestrun_test_support.
  foreach(shared IN LISTS KESTRUN_SHARED_TEST_SOURCES)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${shared})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  kestrun_test_flags(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  if(KESTRUN_SANITIZED_BUILD)
    kestrun_library_code_first(${name} ${ARG_DEPS})
  endif()
  target_compile_definitions(${name} PRIVATE KESTRUN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # In a unity batch every test file is an included one, so GCC would warn of each fixture in
  # an anonymous namespace.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  kestrun_test_speed_up(${name})
  if(KESTRUN_SANITIZED_BUILD)
    kestrun_suite_tests(${name})
  else()
    # The time-out only catches a hang: the longest test (a thousand route pairs on a
    # 200,000-element network) takes a minute alone and much more on a loaded machine.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 RESOURCE_GROUPS cpus:1)
  endif()
endfunction()

# kestrun_test_support(NAME SOURCES ... DEPS ...): test support sources (of the current folder,
# listed in KESTRUN_SHARED_TEST_SOURCES) that several test binaries use, compiled once as test
# code into an object library; a binary links NAME to take its objects. DEPS give the headers;
# GoogleTest's options keep the shared precompiled header valid for the test binaries.
function(kestrun_test_support name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  # Its objects go into executables, and it shares their precompiled header: compiled like them.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIE)
  kestrun_test_flags(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest)
  target_compile_definitions(${name} PRIVATE KESTRUN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  kestrun_test_speed_up(${name})
endfunction()

# Under a sanitizer each process start costs about half a second of processor time, so
# sanitized builds run one process per test suite instead of one per test. The caller's
# KESTRUN_SUITE_COSTS ("Suite=seconds" items separated by commas) gives long suites a cost;
# its KESTRUN_WAITING_SUITES (suite names separated by commas) are the suites that mostly
# wait, which take a "waits" slot instead of a processor (see kestrun_waiting_tests).
function(kestrun_suite_tests name)
  set(suites "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "EXECUTABLE=$<TARGET_FILE:${name}>" -D "OUTPUT=${suites}"
      -D "COSTS=${KESTRUN_SUITE_COSTS}" -D "WAITING=${KESTRUN_WAITING_SUITES}"
      -D TIMEOUT=900 -D "WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
      -P "${PROJECT_SOURCE_DIR}/cmake/ListSuites.cmake"
    BYPRODUCTS "${suites}" VERBATIM)
  # A binary that this build did not make (a partial build) shows as one test that fails.
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${include}" "if(EXISTS [=[${suites}]=])\n  include([=[${suites}]=])\nelse()\n"
    "  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# How CTest shares the processors (scripts/test gives it a resource file of "cpus" slots, half
# as many again as there are processors, and a number of "waits" slots): a busy test takes a
# "cpus" slot, so no more of them run at once than that; a test that spends its time waiting on the
# program it drives (a host run replaying a script or a drive in real time, a few seconds
# of processor time in a minute) is labelled "waits" and takes a "waits" slot instead, so
# that it runs beside them. Without a resource file CTest ignores the slots. The costs
# (seconds in the sanitizer build) start the long tests first on a build that has no cost
# data of CTest's own yet.

# kestrun_waiting_tests(NAME SECONDS ...): tests of the current folder that mostly wait.
function(kestrun_waiting_tests)
  while(ARGN)
    list(POP_FRONT ARGN name cost)
    if(TEST ${name})
      set_tests_properties(${name} PROPERTIES LABELS waits RESOURCE_GROUPS waits:1 COST ${cost})
    endif()
  endwhile()
endfunction()

# kestrun_long_tests(NAME SECONDS ...): busy tests of the current folder that take long.
function(kestrun_long_tests)
  while(ARGN)
    list(POP_FRONT ARGN name cost)
    if(TEST ${name})
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
  endwhile()
endfunction()

# Every test added in the current folder that is not labelled "waits" takes a slot.
function(kestrun_busy_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if(NOT "waits" IN_LIST labels)
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS cpus:1)
    endif()
  endforeach()
endfunction()
