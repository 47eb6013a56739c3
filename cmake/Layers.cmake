# The layers of the tree and the direction of their dependencies, checked when the build is
# configured (docs/architecture.md):
#   widgets (<folder>/ui) -> core; app -> comm, script -> services.
# A core library links no widget library and no Qt Widgets or Qt Gui; a folder includes no
# header of a folder it must not depend on. A violation stops the configuration, naming the
# file and the line.

# Which folders each folder's files may not include from. The updater's rooms (app/) stack up
# as cli -> line -> sensor -> image; the window (app/ui) uses line, sensor and image, never cli.
set(FW_LAYER_FORBIDDEN_services "app/" "comm/" "script/" "[a-z_-]+/ui/")
set(FW_LAYER_FORBIDDEN_comm "app/" "script/" "[a-z_-]+/ui/")
set(FW_LAYER_FORBIDDEN_script "app/" "comm/" "[a-z_-]+/ui/")
set(FW_LAYER_FORBIDDEN_app/image "app/sensor/" "app/line/" "app/cli/" "comm/" "script/" "[a-z_-]+/ui/")
set(FW_LAYER_FORBIDDEN_app/sensor "app/line/" "app/cli/" "[a-z_-]+/ui/")
set(FW_LAYER_FORBIDDEN_app/line "app/cli/" "[a-z_-]+/ui/")
set(FW_LAYER_FORBIDDEN_app/cli "[a-z_-]+/ui/")
set(FW_LAYER_FORBIDDEN_app/cli/main "[a-z_-]+/ui/")
set(FW_LAYER_FORBIDDEN_services/ui "app/" "comm/" "script/")
set(FW_LAYER_FORBIDDEN_services/ui/testing "app/" "comm/" "script/")
set(FW_LAYER_FORBIDDEN_comm/ui "app/" "script/")
set(FW_LAYER_FORBIDDEN_script/ui "app/" "comm/")
set(FW_LAYER_FORBIDDEN_app/ui "app/cli/")
set(FW_LAYER_FORBIDDEN_app/ui/main "app/cli/")
set(FW_LAYER_FOLDERS services comm script app/image app/sensor app/line app/cli app/cli/main
    services/ui services/ui/testing comm/ui script/ui app/ui app/ui/main)

function(fw_check_layer_includes)
  # Every folder with sources has its rule: a new room needs a line above (and on the page).
  file(GLOB_RECURSE all_sources RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/services/*.cpp ${CMAKE_SOURCE_DIR}/services/*.h
       ${CMAKE_SOURCE_DIR}/comm/*.cpp ${CMAKE_SOURCE_DIR}/comm/*.h
       ${CMAKE_SOURCE_DIR}/script/*.cpp ${CMAKE_SOURCE_DIR}/script/*.h
       ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/app/*.h)
  foreach(f ${all_sources})
    get_filename_component(dir ${f} DIRECTORY)
    if(dir MATCHES "/tests$" OR dir IN_LIST FW_LAYER_FOLDERS)
      continue()
    endif()
    message(FATAL_ERROR "${f} lies in ${dir}, a folder without a layer rule (cmake/Layers.cmake, docs/architecture.md)")
  endforeach()
  # ... and a row on the architecture page, so that the page stays the map of the tree.
  set(page ${CMAKE_SOURCE_DIR}/docs/architecture.md)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  file(READ ${page} page_text)
  foreach(folder ${FW_LAYER_FOLDERS})
    string(FIND "${page_text}" "`${folder}/`" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "The folder ${folder} is not named on docs/architecture.md (as `${folder}/`)")
    endif()
  endforeach()
  foreach(folder ${FW_LAYER_FOLDERS})
    file(GLOB files ${CMAKE_SOURCE_DIR}/${folder}/*.h ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(JOIN FW_LAYER_FORBIDDEN_${folder} "|" forbidden)
    foreach(f ${files})
      file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]+\"(${forbidden})")
      if(hits)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
        list(GET hits 0 first)
        message(FATAL_ERROR "${rel} breaks the layers (docs/architecture.md): ${first}")
      endif()
    endforeach()
  endforeach()
endfunction()

# fw_check_core_links(<targets...>): none of the core libraries reaches a widget library.
function(fw_check_core_links)
  foreach(target ${ARGN})
    set(todo ${target})
    set(seen)
    while(todo)
      list(POP_FRONT todo t)
      if(t IN_LIST seen OR NOT TARGET ${t})
        continue()
      endif()
      list(APPEND seen ${t})
      if(t MATCHES "_ui$" OR t STREQUAL "Qt6::Widgets" OR t STREQUAL "Qt6::Gui")
        message(FATAL_ERROR "The core library ${target} links ${t}: widgets belong in a ui library (docs/architecture.md)")
      endif()
      get_target_property(type ${t} TYPE)
      get_target_property(imported ${t} IMPORTED)
      if(imported OR type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(links ${t} LINK_LIBRARIES)
      endif()
      foreach(l ${links})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        if(NOT l MATCHES "^\\$<")
          list(APPEND todo ${l})
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()
