# Writes OUTPUT: an add_test for each suite that PROGRAM lists, run through
# RUNNER (empty, or an emulator's words). Run after each link of PROGRAM
# (see GTestSuites.cmake).
execute_process(COMMAND ${RUNNER} ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 120)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed: ${listed}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
# A suite whose every case skipped itself shows as ctest's own "Skipped",
# not as "Passed": GoogleTest then ends with no case passed and the list of
# skips, and with no failure after it. A suite that only partly skipped
# passes; tests/skipped-cases lists its skips from ctest's log.
set(all_skipped [==[\[  PASSED  \] 0 tests\.
\[  SKIPPED \] [0-9]+ tests?, listed below:
(\[  SKIPPED \] [^
]*
)*$]==])
set(command "")
foreach(word IN LISTS RUNNER ITEMS ${PROGRAM})
  string(APPEND command " [==[${word}]==]")
endforeach()
set(left_out "")
if(EXCLUDE)
  set(left_out "-${EXCLUDE}")
endif()
set(content "")
foreach(line IN LISTS lines)
  # Suites start in column 0 and end in a dot; their cases are indented.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
    set(suite ${CMAKE_MATCH_1})
    string(APPEND content
      "add_test([=[${PREFIX}.${suite}]=]${command} [=[--gtest_filter=${suite}.*${left_out}]=])\n"
      "set_tests_properties([=[${PREFIX}.${suite}]=] PROPERTIES TIMEOUT ${TIMEOUT}\n"
      "  SKIP_REGULAR_EXPRESSION [==[${all_skipped}]==])\n")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${content}")
