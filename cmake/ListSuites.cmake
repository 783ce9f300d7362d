# Script mode, run after a test binary is linked: writes OUTPUT, a CTest file with one test
# per GoogleTest suite of EXECUTABLE (run as one process with --gtest_filter=Suite.*). Each
# takes a processor slot (RESOURCE_GROUPS, see kestrun_busy_tests) but the suites named in
# WAITING (separated by commas), which are labelled "waits" and take a "waits" slot; COSTS,
# "Suite=seconds" items separated by commas, gives the long suites a cost so that they start
# first.
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed: ${status}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" costs "${COSTS}")
string(REPLACE "," ";" waiting "${WAITING}")
set(content "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end in a dot (a comment may follow).
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND content "add_test([=[${suite}]=] [=[${EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n")
    set(cost 0)
    foreach(item IN LISTS costs)
      if(item MATCHES "^${suite}=([0-9]+)$")
        set(cost "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    set(slot "RESOURCE_GROUPS cpus:1")
    list(FIND waiting "${suite}" at)
    if(NOT at EQUAL -1)
      set(slot "LABELS waits RESOURCE_GROUPS waits:1")
    endif()
    string(APPEND content "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${TIMEOUT} WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=] ${slot} COST ${cost})\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${content}")
