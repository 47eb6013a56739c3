# Helpers shared by the subfolders.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# fw_library(<target> <folder> <links...>): a static library from every .cpp in <folder>.
function(fw_library target folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${folder}/*.h)
  # Platform code sits in one file per platform: <unit>_posix.cpp everywhere but Windows,
  # <unit>_win.cpp on Windows only.
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_win\\.cpp$")
  endif()
  if(srcs)
    add_library(${target} STATIC ${srcs} ${hdrs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    # Nothing compiled here yet: the target only passes its dependencies on.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# fw_tests(<folder> <links...>): one test program per *_test.cpp in <folder>.
# The label follows the file name: *_e2e_test.cpp is e2e, *_gui_test.cpp is gui, the rest unit.
function(fw_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${folder}/test_*.cpp ${folder}/test_*.h)
  foreach(t ${tests})
    get_filename_component(name ${t} NAME_WE)
    set(label unit)
    if(name MATCHES "_e2e_test$")
      set(label e2e)
    elseif(name MATCHES "_gui_test$")
      set(label gui)
    endif()
    add_executable(${name} ${t} ${helpers})
    if(label STREQUAL "gui")
      # Widget tests get a QApplication around the test run.
      target_link_libraries(${name} PRIVATE ${ARGN} fw_gui_test_main GTest::gtest Qt6::Widgets Qt6::Test)
    else()
      target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
    endif()
    target_compile_definitions(${name} PRIVATE
      FW_SOURCE_DIR="${CMAKE_SOURCE_DIR}" FW_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # One target per label builds every test program of that label (fw_tests_unit, ...).
    if(NOT TARGET fw_tests_${label})
      add_custom_target(fw_tests_${label})
    endif()
    add_dependencies(fw_tests_${label} ${name})
    # Windows tested end to end use the display of the run (Xvfb in scripts/test); every other
    # test draws offscreen.
    set(platform "QT_QPA_PLATFORM=offscreen")
    if(label STREQUAL "e2e" AND folder MATCHES "/ui/tests$")
      set(platform "FW_WINDOW_TEST=1")
    endif()
    gtest_discover_tests(${name}
      PROPERTIES LABELS ${label} ENVIRONMENT "${platform}"
      DISCOVERY_TIMEOUT 30)
  endforeach()
endfunction()

# The entry point shared by every *_gui_test program.
add_library(fw_gui_test_main STATIC ${CMAKE_SOURCE_DIR}/services/ui/testing/gui_test_main.cpp)
target_link_libraries(fw_gui_test_main PUBLIC kiv_services Qt6::Widgets GTest::gtest)
