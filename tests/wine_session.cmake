# Every Windows-side test runs in a Wine session of its own (scripts/wine-run): a copy of one
# prefix booted once per build tree and its own Xvfb display, so that they can run side by side
# (ctest -j) and none sees what another left on C:. The test wine_prefix boots that prefix
# before any of them starts (a ctest fixture, so `ctest -R <name>` runs it too).
set(KORV_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wine-prefix)
set(KORV_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run)
add_test(NAME wine_prefix COMMAND ${KORV_WINE_RUN} --prepare ${KORV_WINE_TEMPLATE})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)

# The shared session (korv_wine_test SHARED): started before the first test that uses it and
# stopped after the last, by two fixture tests.
set(KORV_WINE_SHARED ${CMAKE_BINARY_DIR}/wine-shared)
add_test(NAME wine_shared_start COMMAND ${KORV_WINE_RUN} --shared-start ${KORV_WINE_SHARED})
add_test(NAME wine_shared_stop COMMAND ${KORV_WINE_RUN} --shared-stop ${KORV_WINE_SHARED})
set_tests_properties(wine_shared_start PROPERTIES FIXTURES_SETUP wine_shared
  FIXTURES_REQUIRED wine_prefix TIMEOUT 120 ENVIRONMENT "KORV_WINE_TEMPLATE=${KORV_WINE_TEMPLATE}")
set_tests_properties(wine_shared_stop PROPERTIES FIXTURES_CLEANUP wine_shared TIMEOUT 60)
set_property(GLOBAL APPEND PROPERTY KORV_WINE_TESTS wine_shared_start wine_shared_stop)

# korv_wine_test(<name> <command> [args...] [TIMEOUT <s>] [COST <s>] [SHARED]): a ctest test
# running the command in a session of its own, or with SHARED in the shared one (for programs
# that leave nothing on C: but their own scratch files, named by their process). COST, its
# usual length, lets ctest start the long ones (mostly waiting) first, so that the short ones
# fill the gaps; a clean build has no measured lengths
# yet, so the costs given are what the test command goes by (install cases 40, test programs,
# the signed-release install and the dialog cases 25 to 30, the rest 10).
function(korv_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHARED" "TIMEOUT;COST" "")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  if(NOT arg_COST)
    set(arg_COST 10)
  endif()
  if(arg_SHARED)
    add_test(NAME ${name} COMMAND ${KORV_WINE_RUN} --shared ${KORV_WINE_SHARED} ${arg_UNPARSED_ARGUMENTS})
    set(fixture wine_shared)
  else()
    add_test(NAME ${name} COMMAND ${KORV_WINE_RUN} ${arg_UNPARSED_ARGUMENTS})
    set(fixture wine_prefix)
  endif()
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${fixture} TIMEOUT ${arg_TIMEOUT}
    COST ${arg_COST} ENVIRONMENT "KORV_WINE_TEMPLATE=${KORV_WINE_TEMPLATE}")
  set_property(GLOBAL APPEND PROPERTY KORV_WINE_TESTS ${name})
endfunction()

# korv_wine_tests_check(): every test of the calling folder was made by korv_wine_test or is
# labelled no_wine (it runs no Windows program); any other runs alone in the session around
# ctest (scripts/test starts one), as tests used to.
function(korv_wine_tests_check)
  get_property(tests DIRECTORY PROPERTY TESTS)
  get_property(wine_tests GLOBAL PROPERTY KORV_WINE_TESTS)
  foreach(test ${tests})
    get_test_property(${test} LABELS labels)
    if(NOT test IN_LIST wine_tests AND NOT "no_wine" IN_LIST labels)
      message(WARNING "Test ${test} was added without korv_wine_test(): it runs alone, in the "
                      "shared Wine session of scripts/test. Add it with korv_wine_test() instead.")
      set_tests_properties(${test} PROPERTIES RESOURCE_LOCK wine)
    endif()
  endforeach()
endfunction()
