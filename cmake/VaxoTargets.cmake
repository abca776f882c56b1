# Shared compile settings and helpers for the layer libraries, tests and
# benchmarks.

# SSE3 is the floor of the instrument. Wider kernels are selected at run time
# through per-function target attributes, never through project-wide -m flags.
# Floating-point contraction stays off: the vector kernels and their scalar
# references must perform the same roundings.
add_library(vaxo_options INTERFACE)
target_compile_options(vaxo_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
  -msse3 -ffp-contract=off -fno-strict-aliasing)
target_include_directories(vaxo_options INTERFACE ${PROJECT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(vaxo_options INTERFACE Threads::Threads)

if(VAXO_SANITIZE)
  target_compile_options(vaxo_options INTERFACE
    -fsanitize=${VAXO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(vaxo_options INTERFACE -fsanitize=${VAXO_SANITIZE})
endif()

# vaxo_layer_library(<name> <folder> [FOLDERS more...] [DEPS libs...])
# One static library per layer, made of every source file below <folder>
# and below any further FOLDERS.
function(vaxo_layer_library name folder)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  set(patterns ${folder}/*.cpp ${folder}/*.c)
  foreach(extra IN LISTS ARG_FOLDERS)
    list(APPEND patterns ${extra}/*.cpp ${extra}/*.c)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC vaxo_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE vaxo_options ${ARG_DEPS})
  endif()
endfunction()

# vaxo_test_suites(<prefix> <folder> [LIBS libs...])
# Every *Test.cpp below <folder> goes into <prefix>_tests; files named
# *ConcurrencyTest.cpp go into <prefix>_concurrency_tests, labelled "threads"
# so the ThreadSanitizer build can run just those.
# SUPPORT names further support sources linked into both binaries.
function(vaxo_test_suites prefix folder)
  cmake_parse_arguments(ARG "" "" "LIBS;SUPPORT" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${folder}/*Test.cpp)
  set(plain ${all})
  list(FILTER plain EXCLUDE REGEX "ConcurrencyTest\\.cpp$")
  set(threaded ${all})
  list(FILTER threaded INCLUDE REGEX "ConcurrencyTest\\.cpp$")
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${folder}/*Support.cpp)
  list(APPEND support ${ARG_SUPPORT})
  foreach(kind IN ITEMS plain threaded)
    if(kind STREQUAL "plain")
      set(target ${prefix}_tests)
      set(label unit)
    else()
      set(target ${prefix}_concurrency_tests)
      set(label threads)
    endif()
    if(${kind})
      add_executable(${target} ${${kind}} ${support})
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
      # Fixtures live in the source tree beside the tests that use them.
      target_compile_definitions(${target} PRIVATE VAXO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${label}
        ENVIRONMENT "VAXO_DOCUMENTS_DIR=${CMAKE_BINARY_DIR}/test-documents")
    endif()
  endforeach()
endfunction()
