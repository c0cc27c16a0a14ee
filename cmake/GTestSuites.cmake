# One ctest test per GoogleTest suite, named PREFIX.Suite (or
# PREFIX.Instances/Suite for a parameterised one). A test per case gave
# names of up to 200 characters, which ctest pads every line to; a suite's
# name fits a terminal line, `ctest -R Suite` still picks it out, and
# --output-on-failure shows which of its cases failed.
#
# The suites are read from the built program (--gtest_list_tests) after
# each link, as gtest_discover_tests reads the cases, so a new suite needs
# no change here. A program built for another machine is listed and run
# through CMAKE_CROSSCOMPILING_EMULATOR (qemu-user, or the target's own
# loader), which the toolchain files in cross/ set.
#
# DOSCOPY_GTEST_EXCLUDE: GoogleTest patterns (Suite.Case, joined by ':')
# left out of every suite, for a case a machine cannot run in reasonable
# time; cross/run sets it and says why.
set(DOSCOPY_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/list_gtest_suites.cmake)
set(DOSCOPY_GTEST_EXCLUDE "" CACHE STRING "GoogleTest patterns left out of every suite")

function(doscopy_gtest_suites target prefix timeout)
  # Instrumented code runs some three times slower, and a text-step suite
  # runs every version of the steps in turn.
  if(DOSCOPY_SANITIZE)
    math(EXPR timeout "${timeout} * 3")
  endif()
  set(runner "")
  if(CMAKE_CROSSCOMPILING)
    set(runner "${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> "-DRUNNER=${runner}" -DPREFIX=${prefix}
            -DTIMEOUT=${timeout} "-DEXCLUDE=${DOSCOPY_GTEST_EXCLUDE}" -DOUTPUT=${include_file}
            -P ${DOSCOPY_GTEST_SUITES_SCRIPT}
    VERBATIM)
  # Before the first build there is no list yet: ctest then says so.
  set(guard ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_guard.cmake)
  file(WRITE ${guard}
    "if(EXISTS [==[${include_file}]==])\n"
    "  include([==[${include_file}]==])\n"
    "else()\n"
    "  add_test(${prefix}_NOT_BUILT ${prefix}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${guard})
endfunction()
