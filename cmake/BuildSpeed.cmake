# Precompiled headers, one per group of targets that include the same heavy headers.
# Each group's header is compiled once, in a small anchor target, and reused by every
# target of the group; a target reuses it only when its compile flags match the anchor's,
# which is why each anchor links what its group links.
option(QUORVANE_PCH "Precompile the heavy third-party headers once per group of targets" ON)

set(QUORVANE_PCH_STD <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
  <optional> <set> <string> <string_view> <unordered_map> <variant> <vector>)

# Code inlined from a precompiled libstdc++ header no longer counts as a system header's, so
# g++ 12 shows its known false positives about std::string copies there.
if(QUORVANE_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
endif()

# quorvane_pch_group(<group> HEADERS <header>... LIBS <library>...)
function(quorvane_pch_group group)
  cmake_parse_arguments(G "" "" "HEADERS;LIBS" ${ARGN})
  if(NOT QUORVANE_PCH)
    return()
  endif()
  set(anchor quorvane_pch_${group})
  add_library(${anchor} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_link_libraries(${anchor} PRIVATE ${G_LIBS})
  target_precompile_headers(${anchor} PRIVATE ${G_HEADERS})
  set_target_properties(${anchor} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
endfunction()

# quorvane_use_pch(<target> <group>)
function(quorvane_use_pch target group)
  if(QUORVANE_PCH AND TARGET quorvane_pch_${group})
    target_precompile_headers(${target} REUSE_FROM quorvane_pch_${group})
  endif()
endfunction()

# Unity builds: each target's sources compiled in batches, so the headers and the template
# code they share are compiled once per batch instead of once per file. A source file
# therefore must not reuse a file-local name that another file of its target defines.
option(QUORVANE_UNITY "Compile each target's sources in batches (unity build)" ON)
if(QUORVANE_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  # g++ takes every source of a batch but the first for a header, and warns about types
  # from a file's anonymous namespace as if a header had used them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# A compiler cache, when one is installed: a build reuses the objects another build of the same
# sources made, in this folder or in another clone. Paths are hashed relative to the checkout and
# __FILE__ is spelt relative to it, so where a clone lies does not change what is compiled.
option(QUORVANE_CCACHE "Compile through ccache when it is installed" ON)
if(QUORVANE_CCACHE)
  find_program(QUORVANE_CCACHE_PROGRAM ccache)
  if(QUORVANE_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
        CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${QUORVANE_CCACHE_PROGRAM})
    add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  endif()
endif()

# quorvane_path_definitions(<target> <PRIVATE|PUBLIC> <NAME>=<value>...)
# Definitions that name a folder or file of this checkout or build: given in a generated header
# forced into each source instead of on the command line, where the compiler cache would hash
# them into every object of the target. Only the sources that use them then differ between two
# clones. Values may hold generator expressions.
function(quorvane_path_definitions target scope)
  set(content "")
  foreach(definition IN LISTS ARGN)
    if(NOT definition MATCHES "^([A-Za-z_][A-Za-z_0-9]*)=(.*)$")
      message(FATAL_ERROR "quorvane_path_definitions: '${definition}' is not NAME=value")
    endif()
    string(APPEND content "#define ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  endforeach()
  set(header ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.h)
  file(GENERATE OUTPUT ${header} CONTENT "${content}")
  target_compile_options(${target} ${scope} "SHELL:-include ${header}")
endfunction()
