# Run by CTest before the tests start (see ovra_test in Ovra.cmake): lists the
# test suites of one GoogleTest program and registers one CTest test per
# suite, so a suite's tests share one process. Starting a sanitized program
# (and a headless GL context) costs more than most tests take, so a process
# per test made the test run three times slower.
#
# Expects PROGRAM, PREFIX, LIST_FILE, SETTINGS_FILE (the including file),
# PROPS (property/value pairs for set_tests_properties), LOCK (a resource
# lock, maybe empty) and LOCKED_SUITES (the suites that take it; empty: all)
# to be set by the including file. Suites whose name matches the regular
# expression WRAP_SUITES (when not empty) run under the command WRAPPER (a
# list, the program and its filter appended), which answers 77 for a skip.

if(NOT EXISTS "${PROGRAM}")
  add_test("${PREFIX}NOT_BUILT" "${PROGRAM}")
  return()
endif()

if(NOT EXISTS "${LIST_FILE}" OR "${PROGRAM}" IS_NEWER_THAN "${LIST_FILE}"
   OR "${SETTINGS_FILE}" IS_NEWER_THAN "${LIST_FILE}")
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc
                  TIMEOUT 120)
  set(content "")
  if(NOT rc EQUAL 0)
    # A program that cannot list its tests fails as one test, with its output.
    string(APPEND content "add_test([==[${PREFIX}LISTING]==] [==[${PROGRAM}]==] --gtest_list_tests)\n")
  else()
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
      # Suite lines start in the first column and end in a dot, maybe followed
      # by a comment naming the type or value parameter.
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        set(props "${PROPS}")
        list(FIND LOCKED_SUITES "${suite}" locked)
        if(LOCK AND (NOT LOCKED_SUITES OR locked GREATER -1))
          string(APPEND props " RESOURCE_LOCK ${LOCK}")
        endif()
        set(command "")
        if(WRAP_SUITES AND suite MATCHES "${WRAP_SUITES}")
          foreach(word IN LISTS WRAPPER)
            string(APPEND command "[==[${word}]==] ")
          endforeach()
          string(APPEND props " SKIP_RETURN_CODE 77")
        endif()
        string(APPEND content
          "add_test([==[${PREFIX}${suite}]==] ${command}[==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([==[${PREFIX}${suite}]==] PROPERTIES ${props})\n")
      endif()
    endforeach()
  endif()
  file(WRITE "${LIST_FILE}" "${content}")
endif()
include("${LIST_FILE}")
