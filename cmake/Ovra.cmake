# Shared build settings and helpers for the subsystem libraries, tests and fuzzers.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(OVRA_SANITIZE)
  # Any report is fatal, so a sanitizer finding fails the test that caused it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(OVRA_TSAN)
  # ThreadSanitizer cannot share a process with AddressSanitizer.
  if(OVRA_SANITIZE OR OVRA_FUZZ)
    message(FATAL_ERROR "OVRA_TSAN excludes OVRA_SANITIZE and OVRA_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(OVRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OVRA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# ovra_subsystem(<target> DIR <dir> [WIDE|NARROW] [DEPS ...])
# One static library from every .cpp in <dir>. WIDE builds the programs'
# configuration (the platform character type is wchar_t), NARROW the finder
# library's (char, position-independent so it can go into a shared object).
function(ovra_subsystem target)
  cmake_parse_arguments(A "WIDE;NARROW" "DIR" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(A_NARROW)
    target_compile_definitions(${target} PUBLIC OVRA_TCHAR_WIDE=0)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    target_compile_definitions(${target} PUBLIC OVRA_TCHAR_WIDE=1)
  endif()
  target_link_libraries(${target} PUBLIC ${A_DEPS} ${A_LIBS})
endfunction()

# ovra_test(<name> DIR <dir> DEPS <libs...> [LOCK <resource> [LOCK_SUITES <suite...>]])
# One GoogleTest program from every .cpp in <dir>, registered with CTest.
# Tests that share a LOCK resource never run at the same time; with
# LOCK_SUITES only those suites of the program take the lock.
function(ovra_test name)
  cmake_parse_arguments(A "" "DIR;LOCK;WRAP_SUITES" "DEPS;DEFS;LOCK_SUITES;WRAPPER" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(OVRA_TSAN AND DEFINED OVRA_TSAN_SOURCES_${name})
    # scripts/tsan.sh picks the files its filters reach.
    set(srcs ${OVRA_TSAN_SOURCES_${name}})
  endif()
  if(OVRA_SANITIZE)
    list(APPEND srcs ${PROJECT_SOURCE_DIR}/tests/common/sanitizer_defaults.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} ovra_testcommon GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ${A_DEFS}
    OVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Parsing GoogleTest and the standard library is most of a test file's
  # compile time under the sanitizers; each program parses them once.
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
    <functional> <map> <memory> <mutex> <string> <thread> <vector>)
  # One CTest test per GoogleTest suite, registered when CTest starts (the
  # program is listed then, not at build time).
  set(props "ENVIRONMENT \"OVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR}\"")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(PREFIX [==[${name}.]==])
set(LIST_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(SETTINGS_FILE [==[${include_file}]==])
set(PROPS [==[${props}]==])
set(LOCK [==[${A_LOCK}]==])
set(LOCKED_SUITES [==[${A_LOCK_SUITES}]==])
set(WRAP_SUITES [==[${A_WRAP_SUITES}]==])
set(WRAPPER [==[${A_WRAPPER}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/OvraSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# ovra_fuzzer(<name> SOURCE <file> DEPS <libs...>): a libFuzzer target whose
# seed corpus is fuzz/corpus/<name>/.
function(ovra_fuzzer name)
  cmake_parse_arguments(A "" "SOURCE" "DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCE})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
