# Sourced by the scripts: the repository root, job count and build helper.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vaxo-ccache}"
# Clones in other folders share cached objects.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

# configure <build-dir> [cmake args...]
configure() {
  local dir="$1"
  shift
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# build <build-dir> [targets...]: the named targets, or everything.
build() {
  local dir="$1"
  shift
  local targets=()
  (($#)) && targets=(--target "$@")
  cmake --build "$root/$dir" -j "$jobs" "${targets[@]}"
}

# configure_and_build <build-dir> [cmake args...]
configure_and_build() {
  configure "$@"
  build "$1"
}
