#!/usr/bin/env bash
# Builds and runs every test three ways: a plain optimised build, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer (with every
# fuzz target replaying its seeds and their mutants), and the threading
# tests under ThreadSanitizer.
#
# The sanitizer builds run in the background from the start, at the lowest
# CPU priority (see below).
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/bootstrap.sh"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# No reader may allocate what its input does not justify: a request above
# 512 MiB is an error in the sanitizer run.
#
# intercept_tls_get_addr=0: the sanitizer runtime (gcc 12's, and clang 14's,
# whose code it shares and which this build uses) keeps its own list of each
# thread's dynamic TLS blocks (those of libraries loaded with dlopen: the
# bundle's, and LLVM's under Mesa's llvmpipe, which the thread that draws an
# editor touches) for LeakSanitizer to scan. glibc 2.25 and later take these
# blocks from malloc, and the runtime can size none of them, except that it
# takes a block at a page offset of 16 for glibc 2.19's layout and reads its
# bounds from the 16 bytes before it: the allocator's chunk header. The leak
# check then scans from a small address such as 0x12b0 and dies ("Tracer
# caught signal 11", "LeakSanitizer has encountered a fatal error") whenever
# a thread still running holds such a block, as the main thread does at
# exit. Without the list the check loses nothing: the list gives it no range
# to scan with these glibc versions, and the blocks are heap chunks that
# each thread's table of them (its DTV, reached from its static TLS) points
# to, so the check follows them like any others.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=0:max_allocation_size_mb=512:intercept_tls_get_addr=0"
# What the system's libraries keep for the life of the process on purpose
# (tests/sanitizers/leaks.supp says what and why).
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/leaks.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# Each phase is timed from its start to its end; the sanitizer builds run in
# the background beside the rest, so phases overlap. The run ends with the
# list and the whole run's time.
run_epoch=$(date +%s)
phase_times=()
# record <phase> <start> <end>: a phase's times, in seconds since the epoch.
record() {
  phase_times+=("$(printf '  %-30s %5d s   (from %4d s to %4d s)' "$1" $(($3 - $2)) \
    $(($2 - run_epoch)) $(($3 - run_epoch)))")
}
# foreground <phase> <command...>: runs a phase in the foreground.
foreground() {
  local phase="$1" start
  shift
  echo "== $phase"
  start=$(date +%s)
  "$@"
  record "$phase" "$start" "$(date +%s)"
}

# The sanitizer builds, one after the other in a job of their own (a process
# group) from the start of the run, at the lowest CPU priority: the plain
# build and the tests keep the processors they need, and the sanitizer
# builds take what those leave idle (the plain build's last links, the
# tests' waits on virtual X servers, child programs, sockets and timers).
# Each writes its output to a log in its folder, shown when the tests that
# need it are about to run, and then its start, end and status.
background_pid=""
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

# sanitizer_build <build-dir> <target|all> [cmake args...]
sanitizer_build() {
  local dir="$1" target="$2" start status=0
  shift 2
  start=$(date +%s)
  mkdir -p "$root/$dir"
  rm -f "$root/$dir/test-script-build.status"
  {
    configure "$dir" "$@" && if [ "$target" = all ]; then build "$dir"; else build "$dir" "$target"; fi
  } >"$root/$dir/test-script-build.log" 2>&1 || status=$?
  echo "$start $(date +%s) $status" >"$root/$dir/test-script-build.status"
  return "$status"
}

# await_build <phase> <build-dir>: waits for a background build, shows its
# output and stops the run if it failed.
await_build() {
  local phase="$1" status_file="$root/$2/test-script-build.status" start end status
  echo "== $phase (in the background since $(($(date +%s) - run_epoch)) s ago at most)"
  while [ ! -e "$status_file" ]; do
    if ! kill -0 "$background_pid" 2>/dev/null; then
      echo "test.sh: the background builds ended before $phase did" >&2
      exit 1
    fi
    sleep 1
  done
  cat "$root/$2/test-script-build.log"
  read -r start end status <"$status_file"
  record "$phase" "$start" "$end"
  if ((status != 0)); then
    echo "test.sh: $phase failed" >&2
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
plain_options=(-DVAXO_TEST_SHARDS=8 -DVAXO_UNITY_BUILD=ON -DVAXO_UNITY_TESTS=ON
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# Under the sanitizers a process start costs more than most test cases, so
# there each test program runs in eight parts (shards), a process each,
# rather than a process per test case; the same cases run. clang compiles
# the AddressSanitizer build: with these sanitizers its instrumented code
# takes it about half the time gcc takes, and the plain build has gcc's
# warnings seen already.
address_options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  -DVAXO_SANITIZE=address,undefined -DVAXO_BUILD_BENCH=OFF -DVAXO_UNITY_BUILD=ON
  -DVAXO_UNITY_TESTS=ON -DVAXO_FUZZ_REPLAY=ON -DVAXO_TEST_SHARDS=8)
# The ThreadSanitizer build makes only the threading suites and what they
# run: no tools.
thread_options=(-DVAXO_SANITIZE=thread -DVAXO_BUILD_BENCH=OFF -DVAXO_THREAD_TESTS_ONLY=ON
  -DVAXO_UNITY_BUILD=ON -DVAXO_UNITY_TESTS=ON -DVAXO_TEST_SHARDS=8)

echo "== sanitizer builds (in the background from here on, at the lowest priority)"
set -m
(
  renice -n 19 -p "$BASHPID" >/dev/null
  sanitizer_build build-asan all "${address_options[@]}" &&
    sanitizer_build build-tsan vaxo_thread_test_programs "${thread_options[@]}"
) &
background_pid=$!
set +m

foreground "build (plain)" configure_and_build build "${plain_options[@]}"
foreground "tests (plain)" ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
await_build "build (address, undefined)" build-asan
foreground "tests (address, undefined)" ctest --test-dir "$root/build-asan" -j "$jobs" \
  --output-on-failure
await_build "build (thread)" build-tsan
foreground "tests (thread)" ctest --test-dir "$root/build-tsan" -j "$jobs" --output-on-failure \
  -L threads
wait "$background_pid"
background_pid=""

# VAXO_FUZZ_SECONDS=N adds N seconds of libFuzzer per fuzz target (a clang
# build); the sanitizer run above already replays each target's seeds and
# a fixed sequence of their mutants.
if [ "${VAXO_FUZZ_SECONDS:-0}" != 0 ]; then
  foreground "fuzz (libFuzzer, ${VAXO_FUZZ_SECONDS} s each)" "$root/scripts/fuzz.sh" \
    "$VAXO_FUZZ_SECONDS"
fi
echo "== times (the sanitizer builds ran in the background from the start)"
printf '%s\n' "${phase_times[@]}"
printf '  %-30s %5d s\n' "whole run" $(($(date +%s) - run_epoch))
