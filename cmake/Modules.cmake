# Modules: a source tree (tessellon/, app/) split into static libraries, one per group of
# folders, so that each builds and tests on its own and the direction between them is checked.
#
# Modules are declared from the bottom up: a module may link only modules of its tree declared
# before it, and its folders (listed bottom-up too) may include only their own headers, those
# of earlier folders of the same module and those of the modules it links, directly or through
# others. docs/modules.md draws the resulting graphs.

# Reports every #include "<tree>/<folder>/..." of a module that reaches a folder the module
# does not sit above.
function(quorvane_check_includes target tree)
  get_property(allowed GLOBAL PROPERTY QUORVANE_MODULE_${target}_BELOW)
  get_property(dirs GLOBAL PROPERTY QUORVANE_MODULE_${target}_DIRS)
  set(problems)
  foreach(dir IN LISTS dirs)
    list(APPEND allowed ${dir})
    file(GLOB files ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    foreach(file IN LISTS files)
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"${tree}/[a-z_/]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE ".*\"${tree}/([a-z_/]+)/[^/\"]*\".*" "\\1" folder "${line}")
        if(NOT folder IN_LIST allowed)
          file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
          list(APPEND problems "  ${shown} includes ${tree}/${folder}/ (above ${dir})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "${target} reaches above itself:\n${text}")
  endif()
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
  set_property(GLOBAL APPEND PROPERTY QUORVANE_MODULES_${prefix} ${name})
  quorvane_check_includes(${target} ${tree})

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
