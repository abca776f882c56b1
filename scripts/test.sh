#!/usr/bin/env bash
# Builds and runs every test three ways: a plain optimised build, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer (with every
# fuzz target replaying its seeds and their mutants), and the threading
# tests under ThreadSanitizer.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/bootstrap.sh"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# No reader may allocate what its input does not justify: a request above
# 512 MiB is an error in the sanitizer run.
#
# intercept_tls_get_addr=0: gcc 12's runtime keeps its own list of each
# thread's dynamic TLS blocks (those of libraries loaded with dlopen: the
# bundle's, and LLVM's under Mesa's llvmpipe, which the thread that draws
# an editor touches) for LeakSanitizer to scan. glibc 2.25 and later take
# these blocks from malloc, and the runtime can size none of them, except
# that it takes a block at a page offset of 16 for glibc 2.19's layout and
# reads its bounds from the 16 bytes before it: the allocator's chunk
# header. The leak check then scans from a small address such as 0x12b0
# and dies ("Tracer caught signal 11", "LeakSanitizer has encountered a
# fatal error") whenever a thread still running holds such a block, as the
# main thread does at exit. Without the list the check loses nothing: the
# list gives it no range to scan with these glibc versions, and the blocks
# are heap chunks that each thread's table of them (its DTV, reached from
# its static TLS) points to, so the check follows them like any others.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=0:max_allocation_size_mb=512:intercept_tls_get_addr=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# Each phase is timed; the run ends with the list.
phase_name=""
phase_start=$SECONDS
phase_times=()
phase() {
  if [ -n "$phase_name" ]; then
    phase_times+=("$(printf '  %-30s %5d s' "$phase_name" $((SECONDS - phase_start)))")
  fi
  phase_name="$1"
  phase_start=$SECONDS
  if [ -n "$phase_name" ]; then
    echo "== $phase_name"
  fi
}

# Every test program runs in eight parts here too: a process per test case
# (the build folder's default for developers, -DVAXO_TEST_SHARDS=0) costs
# more in process starts than the cases themselves on a two-core machine.
# Line tables (-g1) rather than full debug information for the libraries
# and benchmarks: every report still names its file and line, and they
# compile about a fifth faster; a developer's build folder keeps -g.
# The test programs compile eight files to a unit in every build here
# (VAXO_UNITY_TESTS): they never go into the bundle, and batched they take
# about half the CPU time; they are three quarters of each build's work.
# Every build here compiles the layer libraries eight files to a unit
# (VAXO_UNITY_BUILD): they parse their headers once per eight files, which
# takes those libraries' compile time down to about 40 %. The bundle then
# takes whole units, but it carries the toolkit and its libraries anyway,
# and the runtime-needs check of the plain build holds it to what it may
# need from the system. A developer's build folder and ./scripts/run.sh
# compile file by file.
phase "build (plain)"
configure_and_build build -DVAXO_TEST_SHARDS=8 -DVAXO_UNITY_BUILD=ON -DVAXO_UNITY_TESTS=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
phase "tests (plain)"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure

# Under the sanitizers a process start costs more than most test cases, so
# there each test program runs in eight parts (shards), a process each,
# rather than a process per test case; the same cases run.
phase "build (address, undefined)"
configure_and_build build-asan -DVAXO_SANITIZE=address,undefined -DVAXO_BUILD_BENCH=OFF -DVAXO_UNITY_BUILD=ON -DVAXO_UNITY_TESTS=ON \
  -DVAXO_FUZZ_REPLAY=ON -DVAXO_TEST_SHARDS=8
phase "tests (address, undefined)"
ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure

# Only the threading suites and what they run: no tools.
phase "build (thread)"
configure build-tsan -DVAXO_SANITIZE=thread -DVAXO_BUILD_BENCH=OFF -DVAXO_THREAD_TESTS_ONLY=ON -DVAXO_UNITY_BUILD=ON -DVAXO_UNITY_TESTS=ON \
  -DVAXO_TEST_SHARDS=8
build build-tsan vaxo_thread_test_programs
phase "tests (thread)"
ctest --test-dir "$root/build-tsan" -j "$jobs" --output-on-failure -L threads

# VAXO_FUZZ_SECONDS=N adds N seconds of libFuzzer per fuzz target (a clang
# build); the sanitizer run above already replays each target's seeds and
# a fixed sequence of their mutants.
if [ "${VAXO_FUZZ_SECONDS:-0}" != 0 ]; then
  phase "fuzz (libFuzzer, ${VAXO_FUZZ_SECONDS} s each)"
  "$root/scripts/fuzz.sh" "$VAXO_FUZZ_SECONDS"
fi
phase ""
echo "== times"
printf '%s\n' "${phase_times[@]}"
