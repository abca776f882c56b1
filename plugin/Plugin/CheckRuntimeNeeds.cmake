# Fails unless the library needs no more of the system than it may: the C
# library (symbol versions up to NEWEST_GLIBC), libm, zlib and the dynamic
# loader, for the editor the X11 client library, and the libraries named in
# ALSO_ALLOWED (comma-separated: the system's SDL2 and libpng where the
# bundle carries no copies of its own). No C++ or GCC runtime and no symbol
# version of theirs; no FreeType or SDL2_image, which are inside it.
#   cmake -DLIBRARY=<path to Vaxo.so> -DNEWEST_GLIBC=2.35
#         [-DALSO_ALLOWED=libSDL2-2.0.so.0,libpng16.so.16] -P CheckRuntimeNeeds.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed libc.so.6 libm.so.6 libz.so.1 ld-linux-x86-64.so.2 libX11.so.6)
if(ALSO_ALLOWED)
  string(REPLACE "," ";" also "${ALSO_ALLOWED}")
  list(APPEND allowed ${also})
endif()

execute_process(COMMAND readelf -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed_lines "${dynamic}")
set(failures "")
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]*)\\]" "\\1" library "${line}")
  if(NOT library IN_LIST allowed)
    string(APPEND failures "needs ${library}\n")
  endif()
endforeach()

execute_process(COMMAND objdump -T ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "\\((GLIBCXX|CXXABI|GCC)_[0-9.]+\\)[^\n]*" runtime "${symbols}")
foreach(symbol IN LISTS runtime)
  string(APPEND failures "needs a C++ or GCC runtime symbol: ${symbol}\n")
endforeach()
string(REGEX MATCHALL "\\(GLIBC_[0-9.]+\\)[^\n]*" glibc "${symbols}")
set(newest 0)
foreach(symbol IN LISTS glibc)
  string(REGEX REPLACE "^\\(GLIBC_([0-9.]+)\\).*" "\\1" version "${symbol}")
  if(version VERSION_GREATER NEWEST_GLIBC)
    string(APPEND failures "needs glibc ${version}: ${symbol}\n")
  endif()
  if(version VERSION_GREATER newest)
    set(newest ${version})
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
string(REGEX REPLACE "[^;]*\\[([^]]*)\\][^;]*" "\\1" libraries "${needed_lines}")
message(STATUS "needs ${libraries}; glibc ${newest} at most, no C++ or GCC runtime")
