# Stages the bundle (StageBundle.cmake) and fails unless the staged library
# carries no debug sections, and the debug file beside it carries them and
# belongs to it: the same build id, and the CRC its debug link names (when
# PYTHON is given).
#   cmake -DBUNDLE=<Vaxo.vst3> -DDESTINATION=<folder> [-DPYTHON=python3]
#         -P CheckStagedBundle.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/StageBundle.cmake)

function(read_elf out)
  execute_process(COMMAND readelf ${ARGN} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf ${ARGN} failed")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

function(build_id file out)
  read_elf(notes -n ${file})
  if(NOT notes MATCHES "Build ID: ([0-9a-f]+)")
    message(FATAL_ERROR "${file} carries no build id")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

set(failures "")
file(GLOB libraries ${staged}/Contents/*-linux/Vaxo.so)
foreach(library IN LISTS libraries)
  set(debug ${library}.debug)
  read_elf(sections -S -W ${library})
  if(sections MATCHES "\\.debug_[a-z_]+")
    string(APPEND failures "${library} still carries ${CMAKE_MATCH_0}\n")
  endif()
  if(NOT sections MATCHES "\\.gnu_debuglink")
    string(APPEND failures "${library} has no debug link\n")
  endif()
  if(NOT EXISTS ${debug})
    string(APPEND failures "no ${debug}\n")
    continue()
  endif()
  read_elf(debug_sections -S -W ${debug})
  foreach(section .debug_info .debug_line .symtab)
    if(NOT debug_sections MATCHES "\\${section} +(PROGBITS|SYMTAB)")
      string(APPEND failures "${debug} lacks ${section}\n")
    endif()
  endforeach()
  build_id(${library} library_id)
  build_id(${debug} debug_id)
  if(NOT library_id STREQUAL debug_id)
    string(APPEND failures "build ids differ: ${library_id} (library), ${debug_id} (debug file)\n")
  endif()
  if(PYTHON)
    # The link: the file's name, NUL, padding to four bytes, then the CRC-32
    # of the whole debug file, little-endian.
    execute_process(COMMAND objcopy --dump-section .gnu_debuglink=${debug}.link ${library}
                    ${debug}.stripped RESULT_VARIABLE status)
    file(REMOVE ${debug}.stripped)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot read the debug link of ${library}")
    endif()
    execute_process(COMMAND ${PYTHON} -c [[
import sys, zlib
link = open(sys.argv[1], 'rb').read()
name = link[:link.index(b'\0')].decode()
crc = int.from_bytes(link[-4:], 'little')
actual = zlib.crc32(open(sys.argv[2], 'rb').read())
print(name, crc == actual)
]] ${debug}.link ${debug} OUTPUT_VARIABLE link OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    file(REMOVE ${debug}.link)
    if(NOT status EQUAL 0 OR NOT link STREQUAL "Vaxo.so.debug True")
      string(APPEND failures "the debug link does not name Vaxo.so.debug with its CRC: ${link}\n")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "no debug sections in the staged library; Vaxo.so.debug (build id ${library_id}) matches")
