# The include direction between the trees and between the modules of each tree, checked on
# every build (cmake -P, target module_layering): an include that reaches upward fails the
# build the moment it is written, not at the next fresh configure. LAYERS names the file the
# configure step writes (cmake/Modules.cmake): the trees with the trees each may include,
# and each module's tree, folders and the folders below it.
cmake_minimum_required(VERSION 3.25)
if(NOT LAYERS OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DLAYERS=<file> -DSOURCE_DIR=<dir> -P CheckLayering.cmake")
endif()
include(${LAYERS})

set(problems)

# Between trees: a file may include only its own tree and the trees declared below it.
list(JOIN QUORVANE_TREES "|" any_tree)
foreach(tree IN LISTS QUORVANE_TREES)
  set(allowed ${tree} ${QUORVANE_TREE_${tree}_BELOW})
  file(GLOB_RECURSE files ${SOURCE_DIR}/${tree}/*.h ${SOURCE_DIR}/${tree}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${any_tree})/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"<]*[\"<](${any_tree})/.*" "\\1" reached "${line}")
      if(NOT reached IN_LIST allowed)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        list(APPEND problems "  ${shown} includes ${reached}/ (above ${tree}/)")
      endif()
    endforeach()
  endforeach()
endforeach()

# Within a tree: a module's folder may include its own module's earlier folders and the
# folders of the modules below it.
foreach(module IN LISTS QUORVANE_LAYERED_MODULES)
  set(tree ${QUORVANE_MODULE_${module}_TREE})
  set(allowed ${QUORVANE_MODULE_${module}_BELOW})
  foreach(dir IN LISTS QUORVANE_MODULE_${module}_DIRS)
    list(APPEND allowed ${dir})
    file(GLOB files ${SOURCE_DIR}/${tree}/${dir}/*.h ${SOURCE_DIR}/${tree}/${dir}/*.cpp)
    foreach(file IN LISTS files)
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${tree}/[a-z_/]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE ".*[\"<]${tree}/([a-z_/]+)/[^/\">]*[\">].*" "\\1" folder "${line}")
        if(NOT folder IN_LIST allowed)
          file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
          list(APPEND problems "  ${shown} includes ${tree}/${folder}/ (above ${module})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "includes that reach upward (docs/modules.md):\n${text}")
endif()
