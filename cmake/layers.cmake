# Layers the build enforces.
#
# Each target of the product belongs to one layer and sees only the headers of its layer and of
# the layers below it. A layer's include folder, build/include/<layer>, holds symbolic links to
# the source folders (or single headers) the layer may use and nothing else; it takes the place
# of the source root as include folder, so includes keep their spelling ("platform/base/text.h").
# A target links only targets of its own layer or of a layer below, so a higher layer's include
# folder never reaches it through a link either.
#
# A folder names the layer of its targets once (wd_folder_layer); a target that belongs
# elsewhere says so (wd_layer_target). wd_apply_layers(), called after all targets exist, gives
# each target its layer's include folder and checks the links.

set(WD_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)
define_property(DIRECTORY PROPERTY WD_LAYER INHERITED
  BRIEF_DOCS "Layer of the targets of this folder and the folders below")

function(_wd_require_layer layer caller)
  get_property(layers GLOBAL PROPERTY WD_LAYERS)
  if(NOT layer IN_LIST layers)
    message(FATAL_ERROR "${caller}: no layer ${layer} is defined (yet)")
  endif()
endfunction()

# wd_layer(<name> [ABOVE <layer>...] [PATHS <path>...])
# Defines a layer that sees PATHS (folders or files, relative to the source root) and all that
# the layers it stands on see.
function(wd_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ABOVE;PATHS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wd_layer(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(paths "")
  set(below "")
  foreach(lower IN LISTS arg_ABOVE)
    _wd_require_layer(${lower} "wd_layer(${name})")
    get_property(lower_paths GLOBAL PROPERTY WD_LAYER_${lower}_PATHS)
    get_property(lower_below GLOBAL PROPERTY WD_LAYER_${lower}_BELOW)
    list(APPEND paths ${lower_paths})
    list(APPEND below ${lower} ${lower_below})
  endforeach()
  foreach(path IN LISTS arg_PATHS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      message(FATAL_ERROR "wd_layer(${name}): ${path} does not exist")
    endif()
    list(APPEND paths ${path})
  endforeach()
  list(REMOVE_DUPLICATES paths)
  list(REMOVE_DUPLICATES below)

  # The folder holds links only, so removing it leaves the sources alone. A path inside a
  # folder that is linked comes with that folder (a link made through the folder's link would
  # land in the source tree).
  set(dir ${WD_INCLUDE_ROOT}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(path IN LISTS paths)
    set(inside_linked_folder FALSE)
    foreach(other IN LISTS paths)
      string(FIND "${path}" "${other}/" at)
      if(at EQUAL 0)
        set(inside_linked_folder TRUE)
      endif()
    endforeach()
    if(NOT inside_linked_folder)
      get_filename_component(parent ${dir}/${path} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${dir}/${path} SYMBOLIC)
    endif()
  endforeach()

  set_property(GLOBAL APPEND PROPERTY WD_LAYERS ${name})
  set_property(GLOBAL PROPERTY WD_LAYER_${name}_PATHS ${paths})
  set_property(GLOBAL PROPERTY WD_LAYER_${name}_BELOW ${below})
endfunction()

# wd_folder_layer(<layer>): the targets of the calling folder and of the folders below it
# belong to <layer>.
function(wd_folder_layer layer)
  _wd_require_layer(${layer} "wd_folder_layer")
  set_property(DIRECTORY PROPERTY WD_LAYER ${layer})
endfunction()

# wd_layer_target(<target> <layer>): puts one target into a layer other than its folder's.
function(wd_layer_target target layer)
  _wd_require_layer(${layer} "wd_layer_target(${target})")
  set_property(TARGET ${target} PROPERTY WD_LAYER ${layer})
endfunction()

# The targets defined in `dir` and the folders below it, except under `skip`.
function(_wd_targets_below dir skip out)
  set(targets "")
  if(NOT dir STREQUAL skip)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      _wd_targets_below(${sub} ${skip} sub_targets)
      list(APPEND targets ${sub_targets})
    endforeach()
  endif()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# wd_apply_layers(): gives every compiled target outside tests/ the include folder of its
# layer, also for the targets that link it, and fails when a target has no layer or links a
# target of a higher layer. Call once, after all targets are defined.
function(wd_apply_layers)
  _wd_targets_below(${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests targets)
  set(faults "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(layer ${target} WD_LAYER)
    if(NOT layer)
      get_target_property(folder ${target} SOURCE_DIR)
      get_property(layer DIRECTORY ${folder} PROPERTY WD_LAYER)
      if(NOT layer)
        string(APPEND faults "\n  ${target} has no layer (wd_folder_layer, wd_layer_target)")
        continue()
      endif()
      set_property(TARGET ${target} PROPERTY WD_LAYER ${layer})
    endif()
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${WD_INCLUDE_ROOT}/${layer})
    else()
      target_include_directories(${target} PUBLIC ${WD_INCLUDE_ROOT}/${layer})
    endif()
  endforeach()

  foreach(target IN LISTS targets)
    get_target_property(layer ${target} WD_LAYER)
    if(NOT layer)
      continue()
    endif()
    get_property(below GLOBAL PROPERTY WD_LAYER_${layer}_BELOW)
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    list(APPEND links ${interface_links})
    list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    list(REMOVE_DUPLICATES links)
    foreach(link IN LISTS links)
      if(NOT TARGET "${link}")
        continue()
      endif()
      get_target_property(link_layer ${link} WD_LAYER)
      if(link_layer AND NOT link_layer STREQUAL layer AND NOT link_layer IN_LIST below)
        string(APPEND faults "\n  ${target} (layer ${layer}) links ${link} (layer ${link_layer})")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "Targets outside their layers:${faults}")
  endif()
endfunction()
