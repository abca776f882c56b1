# Stages the bundle to ship: DESTINATION/Vaxo.vst3 (an older copy there is
# replaced) with its library stripped of debug information and symbols, and
# that information in Vaxo.so.debug beside the library. The library's
# .gnu_debuglink names the file and carries its CRC, and both keep the
# library's build id, so gdb finds it next to the library and a crash report
# (build id) can be matched to it.
#   cmake -DBUNDLE=<build>/Vaxo.vst3 -DDESTINATION=<folder> [-DOBJCOPY=objcopy]
#         -P StageBundle.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT BUNDLE OR NOT DESTINATION)
  message(FATAL_ERROR "usage: cmake -DBUNDLE=<Vaxo.vst3> -DDESTINATION=<folder> -P StageBundle.cmake")
endif()
if(NOT OBJCOPY)
  set(OBJCOPY objcopy)
endif()
file(GLOB libraries ${BUNDLE}/Contents/*-linux/Vaxo.so)
if(NOT libraries)
  message(FATAL_ERROR "${BUNDLE} holds no Contents/<arch>-linux/Vaxo.so: build the Vaxo target first")
endif()

# Only a folder named *.vst3 inside DESTINATION is ever replaced: a bundle
# path ending in a slash must not name DESTINATION itself.
string(REGEX REPLACE "/+$" "" BUNDLE "${BUNDLE}")
get_filename_component(bundle_name "${BUNDLE}" NAME)
if(NOT bundle_name MATCHES "^[^/]+\\.vst3$")
  message(FATAL_ERROR "${BUNDLE} is not a folder named <name>.vst3")
endif()
set(staged ${DESTINATION}/${bundle_name})
file(REMOVE_RECURSE ${staged})
file(MAKE_DIRECTORY ${DESTINATION})
file(COPY ${BUNDLE} DESTINATION ${DESTINATION})
# A debug file left in the build's bundle by hand would be stale.
file(GLOB_RECURSE stale ${staged}/*.debug)
if(stale)
  file(REMOVE ${stale})
endif()

file(GLOB libraries ${staged}/Contents/*-linux/Vaxo.so)
foreach(library IN LISTS libraries)
  get_filename_component(folder ${library} DIRECTORY)
  set(debug ${library}.debug)
  # In the library's folder, so that the debug link names the file alone.
  execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${library} ${debug}
                  RESULT_VARIABLE status ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy --only-keep-debug failed on ${library}:\n${output}")
  endif()
  execute_process(COMMAND ${OBJCOPY} --strip-unneeded --add-gnu-debuglink=Vaxo.so.debug
                          Vaxo.so
                  WORKING_DIRECTORY ${folder} RESULT_VARIABLE status ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy --strip-unneeded failed on ${library}:\n${output}")
  endif()
  file(CHMOD ${debug} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
message(STATUS "staged ${staged}")
