# How GoogleTest executables become CTest tests. By default every case is its own test
# (discovered after the build), so `ctest -R` picks single cases. With the option off, each
# executable runs its cases in one process per label: the same cases, without a process
# start per case, which is most of a sanitizer run's time on a small machine.
include(GoogleTest)
option(QUORVANE_TEST_EACH_CASE "Register every GoogleTest case as its own CTest test" ON)

# quorvane_gtest(<target> LABEL <label> TIMEOUT <seconds> [FILTER <gtest filter> NAME <test name>]
#                [ENVIRONMENT <VAR=value>...])
function(quorvane_gtest target)
  cmake_parse_arguments(G "" "LABEL;TIMEOUT;FILTER;NAME" "ENVIRONMENT" ${ARGN})
  if(QUORVANE_TEST_EACH_CASE)
    set(filter)
    if(G_FILTER)
      set(filter TEST_FILTER "${G_FILTER}")
    endif()
    set(environment)
    if(G_ENVIRONMENT)
      set(environment ENVIRONMENT "${G_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${target} ${filter} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${G_TIMEOUT} LABELS ${G_LABEL} ${environment})
    return()
  endif()
  set(name ${target})
  if(G_NAME)
    set(name ${G_NAME})
  endif()
  set(args)
  if(G_FILTER)
    set(args --gtest_filter=${G_FILTER})
  endif()
  add_test(NAME ${name} COMMAND ${target} ${args})
  # A whole executable takes as long as its cases together.
  set_tests_properties(${name} PROPERTIES TIMEOUT 3600 LABELS ${G_LABEL})
  if(G_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${G_ENVIRONMENT}")
  endif()
endfunction()
