# Checks that includes run down the layers and never back up:
#
#   platform <- framework <- engine <- presets <- ui <- editor <- plugin
#
# A file of one layer may include its own layer and the layers before it,
# never a later one, nor the command-line host (tools/) or the test, benchmark
# and fuzz folders, which stand above every layer. Include paths climbing
# out of their folder ("../") are refused too, so the rule cannot be walked
# around.
#
#   cmake -DSOURCE_DIR=<repository root> -P CheckIncludeDirection.cmake
#
# Prints every offending line as file:line and fails when there is one.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "Set SOURCE_DIR to the repository root")
endif()

set(layers platform framework engine presets ui editor plugin)
set(above tools tests bench fuzz)
set(violations 0)

list(LENGTH layers layer_count)
math(EXPR last "${layer_count} - 1")
foreach(index RANGE ${last})
  list(GET layers ${index} layer)
  # The folders this layer must not reach.
  set(forbidden ${above})
  if(index LESS last)
    math(EXPR next "${index} + 1")
    foreach(later RANGE ${next} ${last})
      list(GET layers ${later} name)
      list(APPEND forbidden ${name})
    endforeach()
  endif()
  list(JOIN forbidden "|" forbidden_pattern)

  file(GLOB_RECURSE sources
    ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.c
    ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.inc ${SOURCE_DIR}/${layer}/*.mm)
  foreach(source IN LISTS sources)
    file(READ ${source} content)
    string(REGEX MATCHALL "(^|\n)[ \t]*#[ \t]*include[ \t]*[\"<][^\">\n]*[\">]" includes "${content}")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^\n?[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]$" "\\1" target "${include}")
      set(reason "")
      if(target MATCHES "^(${forbidden_pattern})/")
        set(reason "reaches ${CMAKE_MATCH_1}/, which ${layer}/ must not include")
      elseif(target MATCHES "(^|/)\\.\\.(/|$)")
        set(reason "climbs out of its folder")
      endif()
      if(reason)
        # The line number of the first such line, for the report.
        string(FIND "${content}" "${include}" position)
        string(SUBSTRING "${content}" 0 ${position} before)
        string(REGEX MATCHALL "\n" newlines "${before}")
        list(LENGTH newlines number)
        if(NOT include MATCHES "^\n")
          math(EXPR number "${number} + 1")
        else()
          math(EXPR number "${number} + 2")
        endif()
        file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
        message("${relative}:${number}: #include \"${target}\" ${reason}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the layer order "
    "(platform <- framework <- engine <- presets <- ui <- editor <- plugin)")
endif()
message("includes run down the layers")
