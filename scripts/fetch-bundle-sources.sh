#!/usr/bin/env bash
# Fetches Debian's sources of the SDL 2 and the libpng the build compiles
# against (the upstream releases of the installed libsdl2-dev and
# libpng-dev), from
# which the bundle builds copies of its own, and prints the options that
# hand them to the build:
#
#   cmake -S . -B build $(./scripts/fetch-bundle-sources.sh [folder])
#
# The folder defaults to ~/.cache/vaxo-sources. apt works there with a
# state of its own: the system's package sources and lists stay as they
# are. A source already fetched is reused.
set -euo pipefail

cache="${1:-$HOME/.cache/vaxo-sources}"
if ! command -v dpkg-source >/dev/null; then
  echo "fetch-bundle-sources: dpkg-source is missing (apt-get install dpkg-dev)" >&2
  exit 1
fi
state="$cache/apt"
apt_options=(-o Dir::Etc::sourcelist="$state/sources.list" -o Dir::Etc::sourceparts=-
  -o Dir::State::Lists="$state/lists" -o APT::Get::List-Cleanup=0)
updated=0

# fetch <binary package> <file the source must hold>: the source folder of
# the installed release of that package.
fetch() {
  local package="$1" marker="$2" version source upstream folder
  version="$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)"
  source="$(dpkg-query -W -f='${source:Package}' "$package" 2>/dev/null || true)"
  if [ -z "$version" ] || [ -z "$source" ]; then
    echo "fetch-bundle-sources: $package is not installed (./scripts/bootstrap.sh installs it)" >&2
    return 1
  fi
  upstream="${version#*:}"
  upstream="${upstream%-*}"
  folder="$cache/$source-$upstream"
  if [ ! -f "$folder/$marker" ]; then
    if ((!updated)); then
      # The suites the system installs from, as source entries.
      local suites
      suites="$(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' \
        'Created-By: Packages' | sort -u)"
      if [ -z "$suites" ]; then
        echo "fetch-bundle-sources: apt knows no package lists (run apt-get update)" >&2
        return 1
      fi
      mkdir -p "$state/lists/partial"
      sed 's/^/deb-src /' <<<"$suites" >"$state/sources.list"
      apt-get "${apt_options[@]}" update >/dev/null
      updated=1
    fi
    # A Debian revision of the same upstream release, newest first (the
    # installed one may since have been replaced by a security update, and a
    # mirror may lack one suite's sources); its folder is named after the
    # upstream release.
    local candidate
    for candidate in $(apt-cache "${apt_options[@]}" showsrc "$source" 2>/dev/null |
      sed -n 's/^Version: //p' | sort -u -V -r); do
      local candidate_upstream="${candidate#*:}"
      [ "${candidate_upstream%-*}" = "$upstream" ] || continue
      (cd "$cache" && apt-get "${apt_options[@]}" source "$source=$candidate" >/dev/null 2>&1) || true
      [ -f "$folder/$marker" ] && break
    done
    if [ ! -f "$folder/$marker" ]; then
      echo "fetch-bundle-sources: no source of $source $upstream could be fetched" >&2
      return 1
    fi
  fi
  echo "$folder"
}

mkdir -p "$cache"
sdl="$(fetch libsdl2-dev include/SDL_version.h)"
png="$(fetch libpng-dev png.h)"
echo "-DVAXO_SDL2_SOURCE_DIR=$sdl -DVAXO_PNG_SOURCE_DIR=$png"
