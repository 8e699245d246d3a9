# Shared build helpers. Each folder globs its own sources, so adding a file
# needs no edit outside that folder.

# Unity build batches: the files of one folder go into LUMORA_UNITY_BATCHES
# batches by a hash of their names, so a file keeps its batch however the project grows: a
# clash of names between two files of a batch shows as soon as the second
# one exists, never later when some other file is added.
function(lumora_unity_batches target)
  if(NOT LUMORA_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  foreach(_file ${ARGN})
    # Batches never mix folders, whichever folder's list names the file.
    get_filename_component(_dir ${_file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(_dir ${_dir} DIRECTORY)
    file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR} ${_dir})
    string(REPLACE "/" "_" _folder "${_folder}")
    get_filename_component(_name ${_file} NAME)
    string(MD5 _hash ${_name})
    string(SUBSTRING ${_hash} 0 1 _digit)
    math(EXPR _batch "0x${_digit} % ${LUMORA_UNITY_BATCHES}")
    set_source_files_properties(${_file} TARGET_DIRECTORY ${target}
      PROPERTIES UNITY_GROUP ${_folder}_${_batch})
  endforeach()
endfunction()

# Adds a folder's library sources (everything but tests and fuzzers) to a target.
function(lumora_folder_sources target)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _src EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  if(_src)
    target_sources(${target} PRIVATE ${_src})
    lumora_unity_batches(${target} ${_src})
  endif()
endfunction()

# A program only the tests run links position-dependent: a sanitized test
# binary carries millions of relative relocations (the sanitizers' records of
# every global and every check), and a position-independent one has the
# loader apply them all at each start, a second or more of CPU each time a
# test binary or a child it starts runs. The programs people run stay
# position-independent.
function(lumora_test_program target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE -fno-pie)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

# How long one folder's test binary may run. Sanitized builds run several
# times slower, and a suite that shares two loaded cores with another one
# takes longer still: they get three times the plain build's limit.
if(LUMORA_SANITIZE)
  set(LUMORA_TEST_TIMEOUT 2700)
else()
  set(LUMORA_TEST_TIMEOUT 900)
endif()

# One test binary per folder from its *_test.cpp files, registered with CTest.
# Extra arguments are libraries to link besides GoogleTest; with OWN_ENTRIES
# the folder registers the binary's CTest entries itself.
function(lumora_folder_tests name)
  if(NOT LUMORA_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 _opt "OWN_ENTRIES" "" "")
  set(_libs ${_opt_UNPARSED_ARGUMENTS})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  lumora_unity_batches(${name} ${_tests})
  lumora_test_program(${name})
  # Keeps parallel test processes apart (shared-memory names, user folders).
  if("lumora_core_static" IN_LIST _libs)
    target_link_libraries(${name} PRIVATE lumora_test_isolation)
  endif()
  target_link_libraries(${name} PRIVATE ${_libs} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(NOT _opt_OWN_ENTRIES)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "${name}" TIMEOUT ${LUMORA_TEST_TIMEOUT})
  endif()
endfunction()

# A fuzz target: with clang and LUMORA_FUZZ it is a libFuzzer binary; otherwise
# a plain driver that replays the seed corpus, run by CTest so every build
# exercises the parser on the seeds.
function(lumora_fuzzer name source corpus)
  if(LUMORA_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE lumora_fuzz_replay)
    lumora_test_program(${name})
    if(LUMORA_TESTS)
      add_test(NAME ${name} COMMAND ${name} ${corpus})
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# Where cmake --install puts the program beside its libraries, Config and
# Skin, under the install prefix (see cmake/Install.cmake).
set(LUMORA_PROGRAM_DIR lib/lumora)
