# Helpers shared by the subfolders.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Precompiled headers: the Qt, GoogleTest and standard headers that nearly every file includes
# are parsed once per target instead of once per file (most of a test file's compile time).
option(FW_PCH "Precompile the common Qt, GoogleTest and standard headers once per target" ON)
set(FW_PCH_STD <algorithm> <chrono> <cstdint> <functional> <map> <memory> <string> <vector>)
set(FW_PCH_CORE ${FW_PCH_STD} <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile>
  <QFileInfo> <QHash> <QList> <QMap> <QObject> <QString> <QStringList>)
set(FW_PCH_WIDGETS ${FW_PCH_CORE} <QApplication> <QComboBox> <QDialog> <QLabel> <QLayout>
  <QLineEdit> <QPushButton> <QWidget>)

# fw_precompiled_headers(<target> <kind> [headers...]): kind STD (no Qt), CORE (Qt Core) or
# WIDGETS; test programs add GoogleTest (and Qt Test where they link it). A target of fewer than
# four source files compiles faster without: making the header costs as much as parsing the
# headers three times.
# Targets that precompile the same headers share one header: the first such target makes it,
# the others reuse it. Qt Test's headers read the folder of the target (QT_TESTCASE_BUILDDIR),
# so a header with them is shared within a folder only. The compiler checks that a shared header
# fits each target (-Winvalid-pch, an error in CI builds).
function(fw_precompiled_headers target kind)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(NOT FW_PCH OR count LESS 4)
    return()
  endif()
  set(headers ${FW_PCH_${kind}})
  if(ARGN)
    list(APPEND headers ${ARGN})
  endif()
  set(key "${headers}")
  if("<QTest>" IN_LIST headers)
    string(APPEND key ";${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  string(MD5 key "${key}")
  get_property(maker GLOBAL PROPERTY FW_PCH_${key})
  if(maker)
    target_precompile_headers(${target} REUSE_FROM ${maker})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY FW_PCH_${key} ${target})
  endif()
endfunction()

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
    if("Qt6::Widgets" IN_LIST ARGN OR target MATCHES "_ui$")
      fw_precompiled_headers(${target} WIDGETS)
    else()
      fw_precompiled_headers(${target} CORE)
    endif()
  else()
    # Nothing compiled here yet: the target only passes its dependencies on.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# fw_tests(<folder> <links...>): the *_test.cpp files of <folder> as one test program per label.
# The label follows the file name: *_e2e_test.cpp is e2e, *_gui_test.cpp is gui,
# *_desktop_test.cpp is desktop (the real program driven through an X server), the rest unit.
# The program is named after the folder and the label (services/ui/tests: services_ui_gui_tests,
# app/tests: app_unit_tests and app_e2e_tests); fw_test_program() gives the name. Each test still
# runs in a process of its own under CTest, with the name GoogleTest gives it.
function(fw_test_program out folder label)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${folder})
  string(REGEX REPLACE "/?tests$" "" rel "${rel}")
  string(REPLACE "/" "_" rel "${rel}")
  set(${out} ${rel}_${label}_tests PARENT_SCOPE)
endfunction()

function(fw_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${folder}/test_*.cpp ${folder}/test_*.h)
  foreach(label unit gui e2e desktop)
    set(${label}_files)
  endforeach()
  foreach(t ${tests})
    if(t MATCHES "_desktop_test\\.cpp$")
      list(APPEND desktop_files ${t})
    elseif(t MATCHES "_e2e_test\\.cpp$")
      list(APPEND e2e_files ${t})
    elseif(t MATCHES "_gui_test\\.cpp$")
      list(APPEND gui_files ${t})
    else()
      list(APPEND unit_files ${t})
    endif()
  endforeach()
  foreach(label unit gui e2e desktop)
    if(NOT ${label}_files)
      continue()
    endif()
    fw_test_program(name ${folder} ${label})
    add_executable(${name} ${${label}_files} ${helpers})
    # Test files declare no Qt object types: nothing for moc to do.
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    if(label STREQUAL "gui")
      # Widget tests get a QApplication around the test run.
      target_link_libraries(${name} PRIVATE ${ARGN} fw_gui_test_main GTest::gtest Qt6::Widgets Qt6::Test)
    else()
      target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
    endif()
    if(folder MATCHES "/ui/tests$")
      # Window tests drive their widgets with QTest.
      target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
    endif()
    target_compile_definitions(${name} PRIVATE
      FW_SOURCE_DIR="${CMAKE_SOURCE_DIR}" FW_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(NOT ARGN)
      fw_precompiled_headers(${name} STD <gtest/gtest.h>)
    elseif(label STREQUAL "gui" OR folder MATCHES "/ui/tests$")
      fw_precompiled_headers(${name} WIDGETS <gtest/gtest.h> <QTest>)
    else()
      fw_precompiled_headers(${name} CORE <gtest/gtest.h>)
    endif()
    # One target per label builds every test program of that label (fw_tests_unit, ...).
    if(NOT TARGET fw_tests_${label})
      add_custom_target(fw_tests_${label})
    endif()
    add_dependencies(fw_tests_${label} ${name})
    # Windows tested end to end use the display of the run (Xvfb in scripts/test); every other
    # test draws offscreen.
    set(platform "QT_QPA_PLATFORM=offscreen")
    set(lock)
    if(label STREQUAL "e2e" AND folder MATCHES "/ui/tests$")
      set(platform "FW_WINDOW_TEST=1")
    elseif(label STREQUAL "desktop")
      # The real program on an X server and window manager of the test's own, one at a time.
      set(platform "FW_WINDOW_TEST=1")
      set(lock RESOURCE_LOCK desktop)
    endif()
    gtest_discover_tests(${name}
      PROPERTIES LABELS ${label} ENVIRONMENT "${platform}" ${lock}
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# The entry point shared by every *_gui_test program.
add_library(fw_gui_test_main STATIC ${CMAKE_SOURCE_DIR}/services/ui/testing/gui_test_main.cpp)
target_link_libraries(fw_gui_test_main PUBLIC kiv_services Qt6::Widgets GTest::gtest)
