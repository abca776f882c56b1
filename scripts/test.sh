#!/usr/bin/env bash
# Builds and runs every test three ways: a plain optimised build, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer (with every
# fuzz target replaying its seeds and their mutants), and the threading
# tests under ThreadSanitizer.
#
# Each sanitizer build starts while the tests before it run, at the lowest
# CPU priority: the tests keep the processors they need, and the build takes
# what their waits (virtual X servers, child programs, sockets, timers)
# leave idle. Once those tests end it goes on alone; its output follows
# theirs.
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

# Each phase is timed from its start to its end, so a build started beside
# tests overlaps them; the run ends with the list and the whole run's time.
run_start=$SECONDS
declare -A phase_start=()
phase_times=()
begin() {
  phase_start["$1"]=$SECONDS
  echo "== $1"
}
end() {
  phase_times+=("$(printf '  %-30s %5d s' "$1" $((SECONDS - phase_start["$1"])))")
}

# The build in the background: its job (a process group of its own), its
# phase and where its output goes until it is shown.
background_pid=""
background_phase=""
background_log=""
stop_background() {
  if [ -n "$background_pid" ]; then
    kill -- -"$background_pid" 2>/dev/null || true
    wait "$background_pid" 2>/dev/null || true
    background_pid=""
  fi
}
trap stop_background EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_build <phase> <build-dir> <target|all> [cmake args...]: configures
# and builds in the background at the lowest priority.
start_build() {
  local phase="$1" dir="$2" target="$3"
  shift 3
  background_phase="$phase"
  mkdir -p "$root/$dir"
  background_log="$root/$dir/test-script-build.log"
  begin "$phase (beside the tests)"
  set -m
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    configure "$dir" "$@"
    if [ "$target" = all ]; then
      build "$dir"
    else
      build "$dir" "$target"
    fi
  ) >"$background_log" 2>&1 &
  background_pid=$!
  set +m
}

# finish_build: waits for the background build and shows its output.
finish_build() {
  local status=0
  echo "== $background_phase (going on alone)"
  wait "$background_pid" || status=$?
  background_pid=""
  cat "$background_log"
  end "$background_phase"
  if ((status != 0)); then
    echo "test.sh: $background_phase failed" >&2
    exit "$status"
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
begin "build (plain)"
configure_and_build build -DVAXO_TEST_SHARDS=8 -DVAXO_UNITY_BUILD=ON -DVAXO_UNITY_TESTS=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
end "build (plain)"

# Under the sanitizers a process start costs more than most test cases, so
# there each test program runs in eight parts (shards), a process each,
# rather than a process per test case; the same cases run. clang compiles
# this build: with these sanitizers its instrumented code takes it about
# half the time gcc takes, and the plain build has gcc's warnings seen
# already.
start_build "build (address, undefined)" build-asan all \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVAXO_SANITIZE=address,undefined \
  -DVAXO_BUILD_BENCH=OFF -DVAXO_UNITY_BUILD=ON -DVAXO_UNITY_TESTS=ON -DVAXO_FUZZ_REPLAY=ON \
  -DVAXO_TEST_SHARDS=8
begin "tests (plain)"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
end "tests (plain)"
finish_build

# The ThreadSanitizer build makes only the threading suites and what they
# run: no tools.
start_build "build (thread)" build-tsan vaxo_thread_test_programs -DVAXO_SANITIZE=thread \
  -DVAXO_BUILD_BENCH=OFF -DVAXO_THREAD_TESTS_ONLY=ON -DVAXO_UNITY_BUILD=ON -DVAXO_UNITY_TESTS=ON \
  -DVAXO_TEST_SHARDS=8
begin "tests (address, undefined)"
ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure
end "tests (address, undefined)"
finish_build

begin "tests (thread)"
ctest --test-dir "$root/build-tsan" -j "$jobs" --output-on-failure -L threads
end "tests (thread)"

# VAXO_FUZZ_SECONDS=N adds N seconds of libFuzzer per fuzz target (a clang
# build); the sanitizer run above already replays each target's seeds and
# a fixed sequence of their mutants.
if [ "${VAXO_FUZZ_SECONDS:-0}" != 0 ]; then
  begin "fuzz (libFuzzer, ${VAXO_FUZZ_SECONDS} s each)"
  "$root/scripts/fuzz.sh" "$VAXO_FUZZ_SECONDS"
  end "fuzz (libFuzzer, ${VAXO_FUZZ_SECONDS} s each)"
fi
echo "== times (each phase from its start to its end; a sanitizer build starts beside the tests before it)"
printf '%s\n' "${phase_times[@]}"
printf '  %-30s %5d s\n' "whole run" $((SECONDS - run_start))
