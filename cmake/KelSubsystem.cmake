# kel_subsystem(<target> [DEPS <targets>...] [LIBS <libraries>...])
#
# One static library per subsystem folder, built from every .cpp file in the
# folder (sub-folders included). DEPS are the engine libraries whose headers
# the folder includes, no more and no fewer; the layers of cmake/layers.txt
# keep the graph free of cycles. Includes are written from the repository
# root: #include "engine/qbn/qbn_reader.h".
function(kel_subsystem target)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
endfunction()

# kel_test_suite(<name> <folder> [GUI] [DEPS <targets>...] [LABELS <labels>...])
#
# One GoogleTest program per folder of tests/, from every *_test.cpp in it and
# its sub-folders.
# Each test runs in its own process (gtest_discover_tests), so the engine's
# process-wide state starts fresh for every test; run whole, the program's main
# (kel_test_main) puts that state back after every test. KEL_TEST_CODE_OPTIONS
# are added to the compile options of the folder's sources, and
# KEL_TEST_LINK_OPTIONS to the link options of the programs that are not GUI
# (Qt's code must stay position independent).
#
# The sources of a program that is not GUI are compiled up to
# KEL_TEST_UNITY_BATCH at a time, as one translation unit (CMake's unity
# build; 1 compiles each on its own): most of a test source's compile is the
# headers it shares with its neighbours and the GoogleTest and standard
# templates they instantiate again. scripts/unity_groups.py puts no two
# sources that define the same name at file level into one unit.
#
# GUI: a Qt test program on the GUI harness (kel_gui_test_support, whose main
# makes the QApplication). Its tests carry the label "gui" and run offscreen,
# except those of suites named *X11, *Framed and *FramedWide, which run on the
# X server of DISPLAY (the harness's option --kel-x11), one at a time (their
# windows and screen grabs share the one display): *X11 carry "gui-x11"
# (scripts/test.sh: a bare Xvfb of 1280 x 1024); *Framed carry "gui-framed"
# and *FramedWide "gui-framed-wide" (scripts/test.sh: a window manager and a
# panel, scripts/with_window_manager.sh, on an Xvfb of 1024 x 768 and of
# 1366 x 768). Every GUI test has a time-out, KEL_GUI_TEST_TIMEOUT: a guard
# against a hang only, far beyond the longest GUI test on a slow machine
# (32 s on two cores in two thirds of one core) and beyond the longest wait
# inside a test (60 s), so that a wait that runs out fails with its own
# message.
#
# Listing a program's tests (gtest_discover_tests, after its link) has a
# time-out too, KEL_TEST_DISCOVERY_TIMEOUT: a hang guard as well; a listing
# takes under a second on that slow machine during a build.
find_program(KEL_PYTHON3 python3 REQUIRED)
set(KEL_GUI_TEST_TIMEOUT 300)
set(KEL_TEST_DISCOVERY_TIMEOUT 60)
set(KEL_TEST_UNITY_BATCH 8 CACHE STRING
    "Test sources of a program that is not GUI compiled as one unit (1: each on its own)")
function(kel_test_suite name folder)
  cmake_parse_arguments(ARG "GUI" "" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${KEL_TEST_CODE_OPTIONS})
  if(NOT ARG_GUI)
    if(KEL_TEST_UNITY_BATCH GREATER 1)
      execute_process(COMMAND ${KEL_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/unity_groups.py
                              ${KEL_TEST_UNITY_BATCH} ${sources}
                      OUTPUT_VARIABLE groups COMMAND_ERROR_IS_FATAL ANY)
      string(REPLACE "\n" ";" groups "${groups}")
      foreach(line IN LISTS groups)
        if(line MATCHES "^([0-9]+) (.+)$")
          set_source_files_properties(${CMAKE_MATCH_2} PROPERTIES UNITY_GROUP ${name}_${CMAKE_MATCH_1})
        endif()
      endforeach()
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Included into the unit, a source's test classes (external linkage)
        # derive from its fixtures in an anonymous namespace, which GCC
        # reports outside the main file only.
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
      endif()
      # A source's names decide its group: any change configures again.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                   ${sources} ${PROJECT_SOURCE_DIR}/scripts/unity_groups.py)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} kel_test_support GTest::gtest GTest::gmock kel_test_main)
    target_link_options(${name} PRIVATE ${KEL_TEST_LINK_OPTIONS})
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "KEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      DISCOVERY_TIMEOUT ${KEL_TEST_DISCOVERY_TIMEOUT}
      NO_PRETTY_VALUES)
    return()
  endif()
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kel_gui_test_support)
  gtest_discover_tests(${name}
    TEST_FILTER "-*X11.*:*X11/*:*Framed.*:*Framed/*:*FramedWide.*:*FramedWide/*"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS "gui" TIMEOUT ${KEL_GUI_TEST_TIMEOUT} ENVIRONMENT "KEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT ${KEL_TEST_DISCOVERY_TIMEOUT}
    NO_PRETTY_VALUES)
  set(display_suites X11 Framed FramedWide)
  set(display_labels gui-x11 gui-framed gui-framed-wide)
  foreach(suite label IN ZIP_LISTS display_suites display_labels)
    gtest_discover_tests(${name}
      TEST_FILTER "*${suite}.*:*${suite}/*"
      EXTRA_ARGS --kel-x11
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      PROPERTIES LABELS "${label}" TIMEOUT ${KEL_GUI_TEST_TIMEOUT} RESOURCE_LOCK x11_display
                 ENVIRONMENT "KEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      DISCOVERY_TIMEOUT ${KEL_TEST_DISCOVERY_TIMEOUT}
      NO_PRETTY_VALUES)
  endforeach()
endfunction()
