# Test discovery at ctest's start (what GoogleTest's DISCOVERY_MODE PRE_TEST
# does), without re-listing every binary after each configure.
#
# The tests are listed when ctest starts, not after each link: a build never
# runs a test binary (a sanitized or half-built binary that cannot list its
# tests fails its tests, not the build), and a link costs no listing. A
# binary is listed again only when it is newer than its list or the rules
# below changed. CMake 3.25's own PRE_TEST mode writes its include file anew
# at every configure, and every `make build` configures, so the first ctest
# after it listed all binaries again (some seconds before even one test ran);
# this writes the file only when its text changes.
#
#   kavrin_discover_tests(TARGET [PROPERTIES name value ...])
#
# The tests of TARGET are named Suite.Test and listed in <TARGET>_TESTS (the
# test costs read those lists).
function(kavrin_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(tests_file "${base}_tests.cmake")
  set(include_file "${base}_include.cmake")
  set(exe "$<TARGET_FILE:${target}>")
  # Listing is quick, but on a machine busy with builds a binary can wait
  # seconds for a core: the default 5 s would fail the whole run.
  set(timeout 60)
  string(CONCAT content
    "if(EXISTS \"${exe}\")\n"
    "  if(NOT EXISTS \"${tests_file}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"${exe}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include(\"${_GOOGLETEST_DISCOVER_TESTS_SCRIPT}\")\n"
    "    gtest_discover_tests_impl(\n"
    "      TEST_EXECUTABLE [==[${exe}]==]\n"
    "      TEST_EXECUTOR [==[]==]\n"
    "      TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      TEST_EXTRA_ARGS [==[]==]\n"
    "      TEST_PROPERTIES [==[${arg_PROPERTIES}]==]\n"
    "      TEST_PREFIX [==[]==]\n"
    "      TEST_SUFFIX [==[]==]\n"
    "      TEST_FILTER [==[]==]\n"
    "      NO_PRETTY_TYPES [==[FALSE]==]\n"
    "      NO_PRETTY_VALUES [==[FALSE]==]\n"
    "      TEST_LIST [==[${target}_TESTS]==]\n"
    "      CTEST_FILE [==[${tests_file}]==]\n"
    "      TEST_DISCOVERY_TIMEOUT [==[${timeout}]==]\n"
    "      TEST_XML_OUTPUT_DIR [==[]==]\n"
    "    )\n"
    "  endif()\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  # file(GENERATE) leaves a file whose text is unchanged as it is.
  file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
