# Registers one CTest test per GoogleTest suite of a test program, at test time (included by CTest
# through the directory's TEST_INCLUDE_FILES; see rkv_add_tests in RkvModule.cmake).
#
# A test program is started once per suite, not once per case: with the sanitizers, starting a large
# test program costs about as much as an average case, so this halves a full run. The cases of a
# suite run one after the other in that process, as in a run of the whole program.
#
# Expects: rkv_suite_program (the test program), rkv_suite_list (the file of add_test calls written
# here), rkv_suite_module (the test label and the prefix of test names), rkv_suite_directory (working
# directory). The list is written again only when the program is newer than it, or than this script.
# Windows, views and tables are tested offscreen, with or without the test preset.

if(NOT EXISTS "${rkv_suite_program}")
  add_test("${rkv_suite_module}:NOT_BUILT" "${rkv_suite_program}")
  return()
endif()

if(NOT EXISTS "${rkv_suite_list}" OR "${rkv_suite_program}" IS_NEWER_THAN "${rkv_suite_list}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${rkv_suite_list}")
  execute_process(
    COMMAND "${rkv_suite_program}" --gtest_list_tests
    WORKING_DIRECTORY "${rkv_suite_directory}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result
    TIMEOUT 120)
  if(NOT listing_result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${rkv_suite_program} failed (${listing_result}):\n"
                        "${listing}${listing_errors}")
  endif()
  # Suite lines start in column 0 and end with "." (a typed suite adds "  # TypeParam = ...");
  # case lines are indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(calls "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${rkv_suite_module}:${suite}")
      string(APPEND calls
        "add_test([==[${name}]==] [==[${rkv_suite_program}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${rkv_suite_module}]==]"
        " TIMEOUT 300 WORKING_DIRECTORY [==[${rkv_suite_directory}]==]"
        " ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
    endif()
  endforeach()
  if(calls STREQUAL "")
    message(FATAL_ERROR "${rkv_suite_program} lists no test suite")
  endif()
  file(WRITE "${rkv_suite_list}" "${calls}")
endif()
include("${rkv_suite_list}")
