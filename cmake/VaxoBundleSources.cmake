include_guard(GLOBAL)
# The bundle's own SDL 2 and libpng, built from source as position-
# independent static libraries that it carries hidden. Debian's static
# archives of both are not position-independent, so without a source the
# bundle links the system's libSDL2-2.0.so.0 and libpng16.so.16: it then
# shares their symbols, and SDL's process-wide state, with any host that
# loads them itself. scripts/fetch-bundle-sources.sh fetches Debian's
# sources of the installed releases and prints the two options.
#
# SDL is built with only what the editor uses: video and rendering on X11,
# events, timers, threads. X11 and its extensions are loaded at run time
# (SDL's X11_SHARED), so the bundle's own needs stay libX11 (X11Embed) and
# the C library. No audio, joystick, haptic, sensor, Wayland, KMS/DRM,
# D-Bus or IBus: a plug-in's editor embeds into its host's X11 window.
# libpng serves the FreeType inside the bundle.
#
# Each library's build keeps its stamps in its own folder under
# third-party/, so that removing the folder builds it again; each source
# gets a folder of its own.
set(VAXO_SDL2_SOURCE_DIR "" CACHE PATH
  "SDL 2 source the bundle builds its own hidden copy from (empty: the system's shared SDL 2)")
set(VAXO_PNG_SOURCE_DIR "" CACHE PATH
  "libpng 1.6 source the bundle builds its own hidden copy from (empty: the system's shared libpng16)")
include(ExternalProject)

# vaxo_bundle_source(<out-var> <name> <source> <source version> <system version>
#                    <library file> <build target> [cmake options...])
# Builds <build target> of the CMake project in <source> once its release
# equals the one the build compiles against, and sets <out-var> to the
# static library's path; the target vaxo_private_<name> builds it.
function(vaxo_bundle_source out name source source_version system_version library build_target)
  if(NOT source_version STREQUAL system_version)
    message(FATAL_ERROR "${source} holds ${name} ${source_version}, the build compiles against ${system_version}")
  endif()
  # A folder per source: a build configured from one source refuses another.
  string(MD5 source_hash "${source}")
  string(SUBSTRING ${source_hash} 0 8 source_hash)
  set(prefix ${CMAKE_BINARY_DIR}/third-party/${name}-${source_hash})
  set(launcher "")
  if(CCACHE_PROGRAM)
    set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
  endif()
  ExternalProject_Add(vaxo_private_${name}
    PREFIX ${prefix}
    SOURCE_DIR ${source}
    BINARY_DIR ${prefix}/build
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
               -DCMAKE_POSITION_INDEPENDENT_CODE=ON ${launcher} ${ARGN}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${prefix}/build --target ${build_target}
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${prefix}/build/${library}
    EXCLUDE_FROM_ALL ON)
  message(STATUS "The bundle carries its own ${name} ${source_version} from ${source}")
  set(${out} ${prefix}/build/${library} PARENT_SCOPE)
endfunction()

# vaxo_private_sdl2(<out-var> <system version>): the bundle's SDL library,
# or empty without a source.
function(vaxo_private_sdl2 out system_version)
  set(${out} "" PARENT_SCOPE)
  if(NOT VAXO_SDL2_SOURCE_DIR)
    return()
  endif()
  set(header ${VAXO_SDL2_SOURCE_DIR}/include/SDL_version.h)
  if(NOT EXISTS ${header})
    message(FATAL_ERROR "VAXO_SDL2_SOURCE_DIR=${VAXO_SDL2_SOURCE_DIR} holds no include/SDL_version.h")
  endif()
  file(STRINGS ${header} lines REGEX "#define SDL_(MAJOR_VERSION|MINOR_VERSION|PATCHLEVEL) ")
  set(numbers "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".* ([0-9]+)$" "\\1" number "${line}")
    list(APPEND numbers ${number})
  endforeach()
  list(JOIN numbers "." version)
  set(options -DSDL_STATIC=ON -DSDL_STATIC_PIC=ON -DSDL_X11_SHARED=ON
              -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_INSTALL=ON -DSDL2_DISABLE_UNINSTALL=ON)
  foreach(option AUDIO JOYSTICK HAPTIC HIDAPI SENSOR POWER LOCALE WAYLAND KMSDRM VULKAN
                 OPENGLES RPI VIVANTE DIRECTFB DBUS IBUS LIBSAMPLERATE RPATH ALSA JACK ESD
                 PIPEWIRE PULSEAUDIO ARTS NAS SNDIO OSS DISKAUDIO DUMMYAUDIO TEST SHARED)
    list(APPEND options -DSDL_${option}=OFF)
  endforeach()
  vaxo_bundle_source(library sdl2 ${VAXO_SDL2_SOURCE_DIR} "${version}" "${system_version}"
    libSDL2.a SDL2-static ${options})
  set(${out} ${library} PARENT_SCOPE)
endfunction()

# vaxo_private_png(<out-var> <system version>): the bundle's libpng, or
# empty without a source.
function(vaxo_private_png out system_version)
  set(${out} "" PARENT_SCOPE)
  if(NOT VAXO_PNG_SOURCE_DIR)
    return()
  endif()
  set(header ${VAXO_PNG_SOURCE_DIR}/png.h)
  if(NOT EXISTS ${header})
    message(FATAL_ERROR "VAXO_PNG_SOURCE_DIR=${VAXO_PNG_SOURCE_DIR} holds no png.h")
  endif()
  file(STRINGS ${header} lines REGEX "#define PNG_LIBPNG_VER_STRING ")
  string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" version "${lines}")
  vaxo_bundle_source(library png ${VAXO_PNG_SOURCE_DIR} "${version}" "${system_version}"
    libpng16.a png_static -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF)
  set(${out} ${library} PARENT_SCOPE)
endfunction()
