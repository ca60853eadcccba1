# Builds that look for memory faults and undefined behaviour.
#
# KAVRIN_SANITIZE: the program, the harness and the back end the tests call,
# with AddressSanitizer and UBSan; the first report ends the process with an
# error (make test-sanitize).
# KAVRIN_FUZZ: the fuzz targets with clang's libFuzzer, the same sanitizers,
# and coverage instrumentation of the whole back end (make fuzz). Both
# together make one tree that serves the sanitized suite and the fuzz runs,
# so the back end is compiled once for both.
option(KAVRIN_SANITIZE "Build with AddressSanitizer and UBSan, stopping at the first report" OFF)
option(KAVRIN_FUZZ "Build the fuzz targets with libFuzzer (needs clang)" OFF)

set(KAVRIN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# g++ leaves the check of float-to-integer conversions out of "undefined";
# untrusted numbers go through such conversions, so it is asked for by name.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KAVRIN_SANITIZER_FLAGS -fsanitize=float-cast-overflow)
endif()

if(KAVRIN_SANITIZE OR KAVRIN_FUZZ)
  add_compile_options(${KAVRIN_SANITIZER_FLAGS})
  add_link_options(${KAVRIN_SANITIZER_FLAGS})
  # The tests' own sources and the test support (servers, fake tools, the
  # page driver) look for the program's faults; they are compiled without the
  # checks and linked with the checked runtime, so every call into the program
  # is still checked, and memory leaked anywhere is still found. Checking
  # GoogleTest's expansions cost four times the compile (98 s against 24 s
  # of CPU for one batch of download tests), most of the sanitized tree's
  # build on a small machine.
  set(KAVRIN_TEST_UNCHECKED_OPTIONS -fno-sanitize=all)
endif()
if(KAVRIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KAVRIN_FUZZ needs clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++-19")
  endif()
endif()

# One target per *_fuzz.cpp in the back end's folders: fuzz_<name> for
# <name>_fuzz.cpp. Its inputs live in testing/fuzz/<name>/ (seeds taken from
# the tests, and every input that once found a fault), and
# testing/fuzz/<name>.seeds names further seed files or folders of the
# tests' fixtures, one path a line relative to the source folder.
function(kavrin_fuzz_targets)
  # Coverage hooks go only where the fuzzers look: the back end and the
  # targets. The tests linked against the same back end get the sanitizer
  # runtime's empty hooks and run without the cost of instrumenting
  # themselves.
  if(KAVRIN_FUZZ)
    target_compile_options(kavrin_core PRIVATE -fsanitize=fuzzer-no-link)
    target_compile_options(kavrin_window PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  # The replay driver, compiled once for every target.
  add_library(kavrin_fuzz_replay OBJECT ${CMAKE_SOURCE_DIR}/testing/fuzz/replay_main.cpp)
  kavrin_warnings(kavrin_fuzz_replay)
  set(all)
  foreach(dir IN LISTS KAVRIN_SUBSYSTEMS ITEMS window)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_fuzz.cpp)
    list(APPEND all ${found})
  endforeach()
  set(names)
  foreach(src IN LISTS all)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${stem})
    list(APPEND names ${name})
    set(target fuzz_${name})
    # The entry is compiled once and linked into both executables of a fuzz
    # build; the replay's runtime answers the coverage hooks with empty ones.
    add_library(fuzz_entry_${name} OBJECT ${src})
    kavrin_warnings(fuzz_entry_${name})
    if(KAVRIN_FUZZ)
      target_compile_options(fuzz_entry_${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    target_link_libraries(fuzz_entry_${name} PUBLIC kavrin_core)
    get_filename_component(folder ${src} DIRECTORY)
    if(folder STREQUAL "${CMAKE_SOURCE_DIR}/window")
      target_link_libraries(fuzz_entry_${name} PUBLIC kavrin_window)
    endif()
    add_executable(${target})
    target_link_libraries(${target} PRIVATE fuzz_entry_${name})

    set(inputs ${CMAKE_SOURCE_DIR}/testing/fuzz/${name})
    set(list_file ${CMAKE_SOURCE_DIR}/testing/fuzz/${name}.seeds)
    if(EXISTS ${list_file})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
      file(STRINGS ${list_file} lines)
      foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*(#|$)")
          continue()
        endif()
        list(APPEND inputs ${CMAKE_SOURCE_DIR}/${line})
      endforeach()
    endif()

    # The replay of the saved inputs is a test in every build; in a fuzz
    # build it is a second, engine-free executable of the same entry, since
    # libFuzzer's own driver treats folders as corpora to grow.
    set(replay ${target})
    if(KAVRIN_FUZZ)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      set(replay fuzz_replay_${name})
      add_executable(${replay})
      target_link_libraries(${replay} PRIVATE fuzz_entry_${name})
    endif()
    target_link_libraries(${replay} PRIVATE kavrin_fuzz_replay)
    add_test(NAME fuzz_replay.${name} COMMAND ${replay} ${inputs})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300)
    # The fuzz runner reads the seed folders from here.
    string(REPLACE ";" "\n" seed_text "${inputs}")
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.inputs "${seed_text}\n")
  endforeach()
  list(SORT names)
  string(REPLACE ";" "\n" name_text "${names}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets "${name_text}\n")
  list(TRANSFORM names PREPEND fuzz_ OUTPUT_VARIABLE targets)
  add_custom_target(kavrin_fuzzers DEPENDS ${targets})
endfunction()
