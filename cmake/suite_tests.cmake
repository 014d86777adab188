# qor_add_suite_tests(TARGET WORKING_DIRECTORY DIR [LABEL NAME ENVIRONMENT VAR=VALUE
#                     EXCLUDE REGEX]): one CTest test per
# GoogleTest suite of the program, named TARGET/Suite, which runs the suite's
# tests in one process (--gtest_filter=Suite.*), in place of
# gtest_discover_tests' one process per test where a start costs more than
# most tests take. As with that, the suites are listed when ctest starts (the
# program run with --gtest_list_tests), so every test of the built program
# runs; a failing suite's output names the tests that failed, or the one that
# was running when the program stopped. With LABEL the tests are named
# TARGET/LABEL/Suite and run with ENVIRONMENT set; suites matching EXCLUDE are
# left out (a second run of the program in another setting).
function(qor_add_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WORKING_DIRECTORY;LABEL;ENVIRONMENT;EXCLUDE" "")
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  set(name "${target}")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  if(arg_LABEL)
    set(name "${target}/${arg_LABEL}")
    set(base "${base}_${arg_LABEL}")
  endif()
  if(NOT arg_EXCLUDE)
    set(arg_EXCLUDE "^$")
  endif()
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(emulator [==[${emulator}]==])
set(suites_file [==[${base}.cmake]==])
if(NOT EXISTS \"\${program}\")
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS \"\${suites_file}\" OR NOT \"\${suites_file}\" IS_NEWER_THAN \"\${program}\")
  execute_process(COMMAND \${emulator} \"\${program}\" --gtest_list_tests --gtest_also_run_disabled_tests
                  WORKING_DIRECTORY [==[${arg_WORKING_DIRECTORY}]==] TIMEOUT 120
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR \"Listing the tests of \${program} failed (\${result}):\\n\${listing}\")
  endif()
  set(content \"\")
  string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
  foreach(line IN LISTS lines)
    # A suite line is unindented and ends in a dot (typed suites add a comment).
    if(line MATCHES \"^([A-Za-z_][A-Za-z0-9_/]*)\\\\.( .*)?$\")
      set(suite \"\${CMAKE_MATCH_1}\")
      if(NOT suite MATCHES [==[${arg_EXCLUDE}]==])
        string(APPEND content \"add_test([==[${name}/\${suite}]==] \${emulator} [==[\${program}]==] \"
               \"[==[--gtest_filter=\${suite}.*]==] --gtest_also_run_disabled_tests)\\n\"
               \"set_tests_properties([==[${name}/\${suite}]==] PROPERTIES \"
               \"WORKING_DIRECTORY [==[${arg_WORKING_DIRECTORY}]==] \"
               \"ENVIRONMENT [==[${arg_ENVIRONMENT}]==])\\n\")
      endif()
    endif()
  endforeach()
  file(WRITE \"\${suites_file}\" \"\${content}\")
endif()
include(\"\${suites_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
