# The bundle's own SDL 2, built from source (VAXO_SDL2_SOURCE_DIR, e.g. as
# scripts/fetch-sdl-source.sh fetches Debian's) as a position-independent
# static library that the bundle carries hidden: Debian's libSDL2.a is not
# position-independent, so without a source the bundle links the system's
# libSDL2-2.0.so.0 and shares its symbols (and SDL's process-wide state)
# with any host that loads SDL 2 itself.
#
# Only what the editor uses is built: video and rendering on X11, events,
# timers, threads. X11 and its extensions are loaded at run time (SDL's
# X11_SHARED), so the bundle's own needs stay libX11 (X11Embed) and the C
# library. No audio, joystick, haptic, sensor, Wayland, KMS/DRM, D-Bus or
# IBus: a plug-in's editor embeds into its host's X11 window.
#
# Sets VAXO_PRIVATE_SDL2 to the library's path and makes the target
# vaxo_private_sdl2 that builds it; both stay unset without a source.
set(VAXO_SDL2_SOURCE_DIR "" CACHE PATH
  "SDL 2 source the bundle builds its own hidden copy from (empty: the system's shared SDL 2)")
if(NOT VAXO_SDL2_SOURCE_DIR)
  return()
endif()
set(version_header ${VAXO_SDL2_SOURCE_DIR}/include/SDL_version.h)
if(NOT EXISTS ${version_header})
  message(FATAL_ERROR "VAXO_SDL2_SOURCE_DIR=${VAXO_SDL2_SOURCE_DIR} holds no include/SDL_version.h")
endif()
# The toolkit compiles against the system's headers: the copy must be the
# same release.
file(STRINGS ${version_header} version_lines REGEX "#define SDL_(MAJOR_VERSION|MINOR_VERSION|PATCHLEVEL) ")
set(source_version "")
foreach(line IN LISTS version_lines)
  string(REGEX REPLACE ".* ([0-9]+)$" "\\1" number "${line}")
  list(APPEND source_version ${number})
endforeach()
list(JOIN source_version "." source_version)
if(NOT source_version STREQUAL SDL2_VERSION)
  message(FATAL_ERROR "VAXO_SDL2_SOURCE_DIR holds SDL ${source_version}, the build compiles against ${SDL2_VERSION}")
endif()

include(ExternalProject)
# Its stamps live beside its build, so that removing the folder builds it
# again.
set(sdl_prefix ${CMAKE_BINARY_DIR}/third-party/sdl2)
set(sdl_build ${sdl_prefix}/build)
set(VAXO_PRIVATE_SDL2 ${sdl_build}/libSDL2.a)
set(sdl_launcher "")
if(CCACHE_PROGRAM)
  set(sdl_launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()
set(sdl_off AUDIO JOYSTICK HAPTIC HIDAPI SENSOR POWER LOCALE WAYLAND KMSDRM VULKAN OPENGLES
            RPI VIVANTE DIRECTFB DBUS IBUS LIBSAMPLERATE RPATH ALSA JACK ESD PIPEWIRE
            PULSEAUDIO ARTS NAS SNDIO OSS DISKAUDIO DUMMYAUDIO TEST SHARED)
set(sdl_options -DSDL_STATIC=ON -DSDL_STATIC_PIC=ON -DSDL_X11_SHARED=ON
                -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_INSTALL=ON -DSDL2_DISABLE_UNINSTALL=ON)
foreach(option IN LISTS sdl_off)
  list(APPEND sdl_options -DSDL_${option}=OFF)
endforeach()
ExternalProject_Add(vaxo_private_sdl2
  PREFIX ${sdl_prefix}
  SOURCE_DIR ${VAXO_SDL2_SOURCE_DIR}
  BINARY_DIR ${sdl_build}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
             ${sdl_launcher} ${sdl_options}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${sdl_build} --target SDL2-static
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${VAXO_PRIVATE_SDL2}
  EXCLUDE_FROM_ALL ON)
message(STATUS "The bundle carries its own SDL ${source_version} from ${VAXO_SDL2_SOURCE_DIR}")
