# Unity batches for the targets outside the layer libraries and test
# programs: the tools (with VAXO_UNITY_BUILD, like the layer libraries) and
# the benchmarks (with VAXO_UNITY_TESTS: like the tests, they never ship).

# vaxo_unity_batches(<target>)
# Compiles <target>'s sources eight to a translation unit. As in the layer
# libraries, files that include Xlib's headers (directly or through SDL's
# window-manager header) are compiled on their own: Xlib defines macros with
# everyday names (Status, None, Bool, CursorShape, ...) that would reach the
# files after them in a batch. The names a file declares for itself (in its
# anonymous namespace, or through a using-declaration of a function) must
# differ from those of the target's other files: a clash fails to compile,
# and a different overload may silently take a call.
function(vaxo_unity_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
    file(STRINGS ${path} x11 REGEX "#include [<\"](X11/|SDL_syswm\\.h)" LIMIT_COUNT 1)
    if(x11)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
