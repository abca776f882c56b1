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
# clang's precompiled headers without a time stamp, which ccache needs to
# cache the compiles that use them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(vaxo_options INTERFACE "SHELL:-Xclang -fno-pch-timestamp")
endif()
find_package(Threads REQUIRED)
target_link_libraries(vaxo_options INTERFACE Threads::Threads)

# The programs (test suites, tools, benchmarks, fuzz targets) link with mold
# where it is installed: a few dozen test and fuzz programs each take the
# whole layer libraries, which the default linker takes a few seconds each
# to link under the sanitizers and mold a fraction of that. The bundle,
# which ships, keeps the system's default linker (VAXO_BUNDLE).
find_program(VAXO_MOLD mold)
option(VAXO_FAST_LINKER "Link the programs, not the bundle, with mold where installed" ON)
if(VAXO_FAST_LINKER AND VAXO_MOLD)
  target_link_options(vaxo_options INTERFACE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VAXO_BUNDLE>>>:-fuse-ld=mold>")
endif()

if(VAXO_SANITIZE)
  # Sanitized builds exist to run the tests: -O1 is the sanitizers' usual
  # level, -g1 (line tables) still gives every report its file and line, and
  # both compile and link far faster than -O2 -g. They follow the build
  # type's flags, so they win. The ThreadSanitizer build keeps -O2: it holds
  # only the threading suites, and at -O1 gcc 12 sees possible null
  # dereferences behind the bounds-checked list accessors that -O2 proves
  # impossible.
  #
  # Test code (targets marked VAXO_TEST_CODE) under AddressSanitizer is
  # built at -O0: the instrumented suites are most of that build, -O0
  # compiles them in about 60 % of the time, and the plain build keeps
  # them at -O1 so that the warnings needing the optimiser's flow analysis
  # are still seen there. The code under test stays at -O1.
  if(VAXO_SANITIZE STREQUAL "thread")
    set(vaxo_sanitizer_optimisation -O2)
  else()
    set(vaxo_sanitizer_optimisation "$<IF:$<BOOL:$<TARGET_PROPERTY:VAXO_TEST_CODE>>,-O0,-O1>")
  endif()
  target_compile_options(vaxo_options INTERFACE
    -fsanitize=${VAXO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all
    ${vaxo_sanitizer_optimisation} -g1)
  target_link_options(vaxo_options INTERFACE -fsanitize=${VAXO_SANITIZE})
  # The threading rules the headers state are checked in the builds made to
  # find faults (framework/KernelKit/PThreadRules.h); debug builds check
  # them too, as their assertions are on.
  target_compile_definitions(vaxo_options INTERFACE VAXO_CHECK_THREAD_RULES=1)
endif()

# Unity builds of the layer libraries and the tools: each one's sources
# compiled eight to a translation unit, which parses the shared headers once
# per eight files and takes about 40 % of the separate files' compile time
# (the tools' about a third). The test script's builds compile so; a
# developer's build folder compiles file by file unless asked, and so does
# ./scripts/run.sh, which makes the bundle to ship (a unit drags all of its
# files' needs into the bundle). Names in anonymous namespaces must differ
# between the files of a library or tool (a clash fails to compile, and
# names the files).
option(VAXO_UNITY_BUILD "Compile the layer libraries and the tools in batches of eight files" OFF)
# The test programs and the benchmarks likewise (the suites are three
# quarters of the compile time, the benchmarks compile in a fifth of the
# time). They never go into the bundle, so any build may batch them. Names in anonymous
# namespaces must differ between the files of one test program (a clash
# fails to compile, a different overload may silently take a call): what
# several suites need lives once under tests/support, and no file leaves a
# macro or a using-directive behind. A batched program registers its tests
# in another order (CMake links the batches last first), so a test that
# depends on what another left behind shows there.
option(VAXO_UNITY_TESTS "Compile the test programs and the benchmarks in batches of eight files" OFF)

# vaxo_unity_batches(<target>)
# Compiles <target>'s sources eight to a translation unit. Files that include Xlib's headers (directly or through SDL's
# window-manager header) are compiled on their own: Xlib defines macros with
# everyday names (Status, None, Bool, CursorShape, ...) that would reach the
# files after them in a batch. The names a file declares for itself (in its
# anonymous namespace, or through a using-declaration of a function) must
# differ from those of the target's other files: a clash fails to compile,
# and a different overload may silently take a call.
function(vaxo_unity_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
    file(STRINGS ${path} x11 REGEX "#include [<\"](X11/|SDL_syswm\\.h)" LIMIT_COUNT 1)
    if(x11)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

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
    if(VAXO_UNITY_BUILD)
      vaxo_unity_batches(${name})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE vaxo_options ${ARG_DEPS})
  endif()
endfunction()

# vaxo_bundle_link(<target> <scope> <shared> ARCHIVES names... [NEEDS items...])
# Links <shared> (a library or imported target) into every program but the
# plug-in bundle, a target with the property VAXO_BUNDLE on: the bundle takes
# the static archives lib<name>.a instead, in the order given and followed by
# NEEDS (what the archives need from shared libraries), so that their symbols
# stay hidden inside it (--exclude-libs) and a host that loads another build
# of the same library never meets ours. An archive given by its full path is
# taken as it is. Where an archive is missing, the bundle links <shared> as
# well, and its runtime-needs check names it.
function(vaxo_bundle_link target scope shared)
  cmake_parse_arguments(ARG "" "" "ARCHIVES;NEEDS" ${ARGN})
  set(archives "")
  foreach(name IN LISTS ARG_ARCHIVES)
    if(IS_ABSOLUTE ${name})
      list(APPEND archives ${name})
      continue()
    endif()
    find_library(VAXO_${name}_ARCHIVE lib${name}.a)
    if(NOT VAXO_${name}_ARCHIVE)
      message(STATUS "lib${name}.a not found: the bundle links ${shared}")
      target_link_libraries(${target} ${scope} ${shared})
      return()
    endif()
    list(APPEND archives ${VAXO_${name}_ARCHIVE})
  endforeach()
  # Read on the target being linked, not on ${target}.
  set(bundle "$<BOOL:$<TARGET_PROPERTY:VAXO_BUNDLE>>")
  foreach(item IN LISTS shared)
    target_link_libraries(${target} ${scope} "$<$<NOT:${bundle}>:${item}>")
  endforeach()
  foreach(item IN LISTS archives ARG_NEEDS)
    target_link_libraries(${target} ${scope} "$<${bundle}:${item}>")
  endforeach()
endfunction()

# GoogleTest and the standard headers every suite includes are parsed once
# per build folder: the first test program's precompiled header, which the
# others reuse (all are compiled with the same flags). On two cores this
# takes a quarter off the suites' compile time in the plain build and about
# an eighth at -O0 under the sanitizers. Only headers from outside the
# project go in, so that a change to our own headers rebuilds no more than
# it did. Off, every file parses its headers itself, as a check that each
# includes what it uses.
#
# gcc 12 reports, with a precompiled header only, some false -Warray-bounds
# in standard-library code inlined into ours (std::string(a) + b + c): the
# header's system status no longer hides them. Append to one string instead.
option(VAXO_PRECOMPILE_HEADERS "Precompile the third-party and standard headers of tests and benchmarks" ON)
set(vaxo_test_precompiled_headers
  <gtest/gtest.h> <algorithm> <atomic> <cmath> <cstdint> <cstring> <fstream>
  <functional> <limits> <memory> <string> <thread> <vector>)

# vaxo_test_code(<target>): what all test code shares: the quick build
# below, GoogleTest, the one precompiled header and the source folder.
# Test code itself is compiled for a quick build: three quarters of the
# compile time goes to the suites, and -O1 -g1 halves it. The code under
# test keeps its library's flags (the sanitizer builds set their own levels
# above).
function(vaxo_test_code target)
  set_target_properties(${target} PROPERTIES VAXO_TEST_CODE ON)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  if(NOT VAXO_SANITIZE)
    target_compile_options(${target} PRIVATE -O1 -g1)
  endif()
  if(VAXO_PRECOMPILE_HEADERS)
    get_property(headers_owner GLOBAL PROPERTY VAXO_TEST_HEADERS_OWNER)
    if(headers_owner)
      target_precompile_headers(${target} REUSE_FROM ${headers_owner})
    else()
      target_precompile_headers(${target} PRIVATE ${vaxo_test_precompiled_headers})
      set_property(GLOBAL PROPERTY VAXO_TEST_HEADERS_OWNER ${target})
    endif()
  endif()
  # Fixtures live in the source tree beside the tests that use them.
  target_compile_definitions(${target} PRIVATE VAXO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# vaxo_test_support(<name> <source> [LIBS libs...])
# A support source that several test programs link (the test window, the
# allocation counter), compiled once for all of them: name <name> in their
# SUPPORT_OBJECTS. LIBS gives what its includes need.
function(vaxo_test_support name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # Compiled as the test programs' own sources are (position-independent
  # for an executable), so that the shared precompiled header fits it too.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIE)
  vaxo_test_code(${name})
endfunction()

# vaxo_test_suites(<prefix> <folder> [LIBS libs...])
# Every *Test.cpp below <folder> goes into <prefix>_tests; files named
# *ConcurrencyTest.cpp go into <prefix>_concurrency_tests, labelled "threads"
# so the ThreadSanitizer build can run just those.
# SUPPORT names further support sources linked into both binaries, and
# SUPPORT_OBJECTS support compiled once for several programs
# (vaxo_test_support); every program links vaxo_test_documents, which
# tests/CMakeLists.txt makes.
# With VAXO_THREAD_TESTS_ONLY only the <prefix>_concurrency_tests are made.
# Each test case is a ctest test of its own, run in a process of its own;
# with VAXO_TEST_SHARDS=n each program is n ctest tests instead, each running
# a part of its cases in one process.
function(vaxo_test_suites prefix folder)
  cmake_parse_arguments(ARG "" "" "LIBS;SUPPORT;SUPPORT_OBJECTS" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${folder}/*Test.cpp)
  set(plain ${all})
  list(FILTER plain EXCLUDE REGEX "ConcurrencyTest\\.cpp$")
  set(threaded ${all})
  list(FILTER threaded INCLUDE REGEX "ConcurrencyTest\\.cpp$")
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${folder}/*Support.cpp)
  list(APPEND support ${ARG_SUPPORT})
  set(kinds plain threaded)
  if(VAXO_THREAD_TESTS_ONLY)
    set(kinds threaded)
  endif()
  foreach(kind IN LISTS kinds)
    if(kind STREQUAL "plain")
      set(target ${prefix}_tests)
      set(label unit)
    else()
      set(target ${prefix}_concurrency_tests)
      set(label threads)
    endif()
    if(${kind})
      add_executable(${target} ${${kind}} ${support})
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} ${ARG_SUPPORT_OBJECTS} vaxo_test_documents
        GTest::gtest_main)
      vaxo_test_code(${target})
      if(kind STREQUAL "threaded")
        set_property(GLOBAL APPEND PROPERTY VAXO_THREAD_TEST_PROGRAMS ${target})
      endif()
      if(VAXO_UNITY_TESTS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        # The support sources stay apart: the allocation counter replaces
        # the global operator new and malloc, which no test file's names or
        # macros may reach.
        set_source_files_properties(${support} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        # As in the libraries: Xlib's macros stay out of the batches, and
        # so do the files that reach Xlib through the test host's header.
        foreach(source IN LISTS ${kind})
          file(STRINGS ${source} x11 LIMIT_COUNT 1
               REGEX "#include [<\"](X11/|SDL_syswm\\.h|tests/support/plugin/EditorHost\\.h)")
          if(x11)
            set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
          endif()
        endforeach()
      endif()
      # Every test case runs in a process of its own, thousands of starts
      # per run: a position-dependent program has no data to relocate at
      # start, which under AddressSanitizer is about a third of each start.
      # (ThreadSanitizer's memory layout wants position-independent ones,
      # and runs only the few threading tests.)
      if(NOT VAXO_SANITIZE STREQUAL "thread")
        target_link_options(${target} PRIVATE -no-pie)
      endif()
      set(environment "VAXO_DOCUMENTS_DIR=${CMAKE_BINARY_DIR}/test-documents")
      # The preset repository server (tools/), for the tests that run one. A
      # property of its own: test discovery flattens a list of variables.
      set(repository "VAXO_PRESET_REPOSITORY=set:${CMAKE_BINARY_DIR}/tools/vaxo-preset-repository")
      if(VAXO_TEST_SHARDS GREATER 0)
        # The whole program in VAXO_TEST_SHARDS parts (gtest's sharding), a
        # ctest test each, reporting only failures.
        math(EXPR last_shard "${VAXO_TEST_SHARDS} - 1")
        foreach(shard RANGE ${last_shard})
          add_test(NAME ${target}/${shard} COMMAND ${target})
          set_tests_properties(${target}/${shard} PROPERTIES
            LABELS ${label}
            ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${VAXO_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};GTEST_BRIEF=1"
            ENVIRONMENT_MODIFICATION "${repository}")
        endforeach()
      else()
        gtest_discover_tests(${target}
          DISCOVERY_MODE PRE_TEST
          PROPERTIES LABELS ${label}
          ENVIRONMENT "${environment}"
          ENVIRONMENT_MODIFICATION "${repository}")
      endif()
    endif()
  endforeach()
endfunction()
