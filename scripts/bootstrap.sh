#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing. Safe to run again; quiet when nothing is to be done.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  mold # links the test programs, tools and benchmarks; the bundle keeps ld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libfreetype-dev libsdl2-image-dev libx11-dev
  fonts-roboto-unhinted fonts-symbola fonts-league-spartan
  python3 sox xvfb xauth xdotool xclip
  libcurl4 ca-certificates # loaded at run time: preset repository, update check
  libdbus-1-dev dbus-daemon
  libglib2.0-dev # vaxo-host editor --run-loop glib: the run loop of GTK-based hosts
  dpkg-dev # dpkg-source unpacks the bundle's own SDL and libpng (fetch-bundle-sources.sh)
)
# The test script's AddressSanitizer build compiles with clang, and so do the
# libFuzzer targets; lld links those, for scripts/fuzz.sh only: bootstrap.sh
# fuzz
packages+=(clang libclang-rt-dev)
if [ "${1:-}" = fuzz ]; then
  packages+=(lld)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Another package manager (an automatic update at boot, a second terminal)
# may hold apt's locks for a while: wait for them up to this many seconds
# before giving up.
lock_seconds="${VAXO_APT_LOCK_SECONDS:-300}"
deadline=$((SECONDS + lock_seconds))
if ((lock_seconds >= 120)); then
  lock_wait="$((lock_seconds / 60)) minutes"
else
  lock_wait="$lock_seconds seconds"
fi
told=0
lock_held=0

# apt_get ARGS...: apt-get, waiting for the locks. The first try fails at
# once on a held lock, so that the wait is announced; then dpkg's lock is
# waited for through apt's own lock time-out, and the package lists' lock
# (apt-get update), which that time-out does not cover, by trying again
# every few seconds until the deadline.
apt_get() {
  local errors status remaining=0
  errors="$(mktemp)"
  while :; do
    if ((told)); then
      remaining=$((deadline - SECONDS))
      ((remaining > 0)) || remaining=0
    fi
    status=0
    $SUDO apt-get -o DPkg::Lock::Timeout="$remaining" "$@" 2>"$errors" || status=$?
    if ((status == 0)); then
      rm -f "$errors"
      return 0
    fi
    if grep -qE 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' "$errors"; then
      if ((SECONDS < deadline)); then
        if ((!told)); then
          echo "bootstrap: another package manager holds apt's lock; waiting for it" \
            "(up to $lock_wait)" >&2
          told=1
        else
          sleep 5
        fi
        continue
      fi
      lock_held=1
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return "$status"
  done
}

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
  else
    SUDO=
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! apt_get update -qq \
    || ! apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    if ((lock_held)); then
      echo "bootstrap: apt's lock is still held after $lock_wait;" \
        "run this again when the other package manager is done" >&2
    else
      echo "bootstrap: installing ${missing[*]} failed" >&2
    fi
    exit 1
  fi
fi
