#!/usr/bin/env bash
# Fetches Debian's source of the SDL 2 the build compiles against (the
# version of the installed libsdl2-dev) for the bundle's own hidden copy,
# and prints its folder, to be given as -DVAXO_SDL2_SOURCE_DIR=<folder>.
#
#   ./scripts/fetch-sdl-source.sh [folder]    (default ~/.cache/vaxo-sources)
#
# apt works with a state of its own in that folder: the system's package
# sources and lists stay as they are. A source already fetched is reused.
set -euo pipefail

cache="${1:-$HOME/.cache/vaxo-sources}"
version="$(dpkg-query -W -f='${Version}' libsdl2-dev 2>/dev/null || true)"
if [ -z "$version" ]; then
  echo "fetch-sdl-source: libsdl2-dev is not installed (./scripts/bootstrap.sh installs it)" >&2
  exit 1
fi
if ! command -v dpkg-source >/dev/null; then
  echo "fetch-sdl-source: dpkg-source is missing (apt-get install dpkg-dev)" >&2
  exit 1
fi
upstream="${version#*:}"
upstream="${upstream%-*}"
folder="$cache/libsdl2-$upstream"
if [ -f "$folder/include/SDL_version.h" ]; then
  echo "$folder"
  exit 0
fi

# The suites the system installs from, as source entries.
suites="$(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
  sort -u)"
if [ -z "$suites" ]; then
  echo "fetch-sdl-source: apt knows no package lists (run apt-get update)" >&2
  exit 1
fi
state="$cache/apt"
mkdir -p "$state/lists/partial" "$cache"
sed 's/^/deb-src /' <<<"$suites" >"$state/sources.list"
apt_options=(-o Dir::Etc::sourcelist="$state/sources.list" -o Dir::Etc::sourceparts=-
  -o Dir::State::Lists="$state/lists" -o APT::Get::List-Cleanup=0)
apt-get "${apt_options[@]}" update >/dev/null
(cd "$cache" && apt-get "${apt_options[@]}" source "libsdl2=$version" >/dev/null 2>&1)
if [ ! -f "$folder/include/SDL_version.h" ]; then
  echo "fetch-sdl-source: apt-get source libsdl2=$version left no $folder" >&2
  exit 1
fi
echo "$folder"
