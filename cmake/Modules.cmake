# Modules: a source tree (tessellon/, app/) split into static libraries, one per group of
# folders, so that each builds and tests on its own and the direction between them is checked
# on every build (quorvane_layering_check), as is the direction between the trees.
#
# Modules are declared from the bottom up: a module may link only modules of its tree declared
# before it, and its folders (listed bottom-up too) may include only their own headers, those
# of earlier folders of the same module and those of the modules it links, directly or through
# others. docs/modules.md draws the resulting graphs.

# quorvane_tree(<folder> [BELOW <folder>...])
# Declares a source tree of the project and the trees its files may include; a file that
# includes any other declared tree fails the layering check.
function(quorvane_tree tree)
  cmake_parse_arguments(T "" "" "BELOW" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUORVANE_TREES ${tree})
  set_property(GLOBAL PROPERTY QUORVANE_TREE_${tree}_BELOW ${T_BELOW})
endfunction()

# Writes the trees and modules declared so far for cmake/CheckLayering.cmake and runs it as
# the target module_layering, which every module's build waits for: the check runs on every
# build, so an include added after the configure step is checked too.
function(quorvane_layering_check)
  set(out ${PROJECT_BINARY_DIR}/module_layers.cmake)
  set(text "# Written by the configure step (cmake/Modules.cmake) for cmake/CheckLayering.cmake.\n")
  get_property(trees GLOBAL PROPERTY QUORVANE_TREES)
  string(APPEND text "set(QUORVANE_TREES \"${trees}\")\n")
  foreach(tree IN LISTS trees)
    get_property(below GLOBAL PROPERTY QUORVANE_TREE_${tree}_BELOW)
    string(APPEND text "set(QUORVANE_TREE_${tree}_BELOW \"${below}\")\n")
  endforeach()
  get_property(modules GLOBAL PROPERTY QUORVANE_LAYERED_MODULES)
  string(APPEND text "set(QUORVANE_LAYERED_MODULES \"${modules}\")\n")
  foreach(module IN LISTS modules)
    foreach(key TREE DIRS BELOW)
      get_property(value GLOBAL PROPERTY QUORVANE_MODULE_${module}_${key})
      string(APPEND text "set(QUORVANE_MODULE_${module}_${key} \"${value}\")\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
  add_custom_target(module_layering ALL
    COMMAND ${CMAKE_COMMAND} -DLAYERS=${out} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake
    COMMENT "Checking the include direction between trees and modules"
    VERBATIM)
  foreach(module IN LISTS modules)
    add_dependencies(${module} module_layering)
  endforeach()
endfunction()

# quorvane_module(<prefix> <name> DIRS <folder>... [DEPS <module>...] [EXTERNAL <library>...]
#                 [PCH <group>])
# Makes the static library <prefix>_<name> of the folders under the current source folder,
# whose includes name them "<tree>/<folder>/", <tree> being the current folder's path in the
# project. DEPS are names of modules of the same prefix.
function(quorvane_module prefix name)
  cmake_parse_arguments(M "" "PCH" "DIRS;DEPS;EXTERNAL" ${ARGN})
  file(RELATIVE_PATH tree ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(target ${prefix}_${name})
  get_property(declared GLOBAL PROPERTY QUORVANE_MODULES_${prefix})
  set(below)
  set(libraries)
  foreach(dep IN LISTS M_DEPS)
    if(NOT dep IN_LIST declared)
      message(FATAL_ERROR "${target} links ${prefix}_${dep}, which is not declared below it")
    endif()
    get_property(dep_dirs GLOBAL PROPERTY QUORVANE_MODULE_${prefix}_${dep}_DIRS)
    get_property(dep_below GLOBAL PROPERTY QUORVANE_MODULE_${prefix}_${dep}_BELOW)
    list(APPEND below ${dep_dirs} ${dep_below})
    list(APPEND libraries ${prefix}_${dep})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set_property(GLOBAL PROPERTY QUORVANE_MODULE_${target}_DIRS ${M_DIRS})
  set_property(GLOBAL PROPERTY QUORVANE_MODULE_${target}_BELOW ${below})
  set_property(GLOBAL PROPERTY QUORVANE_MODULE_${target}_TREE ${tree})
  set_property(GLOBAL APPEND PROPERTY QUORVANE_MODULES_${prefix} ${name})
  set_property(GLOBAL APPEND PROPERTY QUORVANE_LAYERED_MODULES ${target})

  # Headers too: the meta-object compiler reads the ones that declare a QObject.
  set(sources)
  foreach(dir IN LISTS M_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${dir_sources})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${libraries} ${M_EXTERNAL})
  if(M_PCH)
    quorvane_use_pch(${target} ${M_PCH})
  endif()
endfunction()
