#!/usr/bin/env bash
# Builds the instrument and runs its main job: the command-line host
# (vaxo-host) loads the VST3 bundle through its exported entry points, as a
# DAW does, renders a short phrase of the default sound to
# build/vaxo-phrase.wav and prints the file's path and level.
#
#   ./scripts/run.sh [--install] [vaxo-host render options...]
#
# --install also copies the bundle into ~/.vst3, where Linux hosts look for
# plug-ins (an older copy there is replaced): the library stripped, its debug
# information in Vaxo.so.debug beside it, where gdb finds it. That bundle
# carries its own SDL and libpng, built from Debian's sources
# (scripts/fetch-bundle-sources.sh), so that it needs nothing of the
# system's but libc, libm, zlib and libX11. Other arguments go to
# "vaxo-host render", e.g. --rate 96000 --block 64 --param Gain=50.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install=0
render_args=()
for argument in "$@"; do
  case "$argument" in
    --install) install=1 ;;
    *) render_args+=("$argument") ;;
  esac
done

"$root/scripts/bootstrap.sh"
# Only what the phrase needs: the bundle and the host (the tests and
# benchmarks are built by test.sh).
configure_options=()
if [ "$install" = 1 ]; then
  # Where the sources cannot be fetched, the bundle links the system's SDL
  # and libpng, as any build without them does.
  if sources="$("$root/scripts/fetch-bundle-sources.sh")"; then
    read -r -a configure_options <<<"$sources"
  else
    echo "run: no sources for the bundle's own SDL and libpng; it links the system's" >&2
  fi
fi
configure build "${configure_options[@]}"
build build Vaxo vaxo-host

bundle="$root/build/Vaxo.vst3"
host="$root/build/tools/vaxo-host"
output="$root/build/vaxo-phrase.wav"
# The plug-in keeps its settings in a data folder; the phrase needs none of
# the user's, so it runs with a folder of the build unless one is set.
export VAXO_DOCUMENTS_DIR="${VAXO_DOCUMENTS_DIR:-$root/build/run-documents}"
mkdir -p "$VAXO_DOCUMENTS_DIR"

# C, E, G, then the C major chord under a high C: pitch:start:length:velocity.
# Each voice of the default sound reaches nearly full scale, so the phrase
# plays at a gain of 25 % and the four-note chord stays below it (a --param
# Gain=... among the arguments wins).
phrase=(60:0:0.35:100 64:0.4:0.35:100 67:0.8:0.35:100
        60:1.2:1.0:90 64:1.2:1.0:90 67:1.2:1.0:90 72:1.2:1.0:110)
echo "run: rendering a phrase of the default sound through $bundle"
"$host" render "${phrase[@]}" --bundle "$bundle" --tail 0.5 --param Gain=25 -o "$output" \
  "${render_args[@]}"

if [ "$install" = 1 ]; then
  # Staged in the build first, so that a failed strip leaves the installed
  # copy as it was.
  staging="$root/build/install-staging"
  cmake -DBUNDLE="$bundle" -DDESTINATION="$staging" -P "$root/plugin/Plugin/StageBundle.cmake" >/dev/null
  target="$HOME/.vst3/Vaxo.vst3"
  mkdir -p "$HOME/.vst3"
  rm -rf "$target"
  cp -R "$staging/Vaxo.vst3" "$target"
  echo "installed $target"
  echo "its debug information: $(echo "$target"/Contents/*-linux/Vaxo.so.debug)"
fi
