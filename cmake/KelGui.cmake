# Qt 5 targets: the stand-ins of outside/, the shared GUI code of
# tavrix_gui/shared/ and the three programs. Included by the root once Qt 5 is
# found (KEL_BUILD_GUI).

# Every Qt target links kel_qt: the message-log context (file, line and
# function reach the Qt message handler in every build type).
add_library(kel_qt INTERFACE)
target_compile_definitions(kel_qt INTERFACE QT_MESSAGELOGCONTEXT)
target_link_libraries(kel_qt INTERFACE Qt5::Core)

# Build label of the GUI programs: "<job> (<ten digits>)".
set(KEL_BUILD_JOB "local" CACHE STRING "Job label of the GUI build label")
set(KEL_BUILD_NUMBER "0000000000" CACHE STRING "Ten-digit build number of the GUI build label")
if(NOT KEL_BUILD_JOB MATCHES "^[A-Za-z0-9._+-]+$")
  message(FATAL_ERROR "KEL_BUILD_JOB: letters, digits and . _ + - only (got \"${KEL_BUILD_JOB}\")")
endif()
if(NOT KEL_BUILD_NUMBER MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "KEL_BUILD_NUMBER: ten digits (got \"${KEL_BUILD_NUMBER}\")")
endif()
set(KEL_GUI_BUILD_LABEL "${KEL_BUILD_JOB} (${KEL_BUILD_NUMBER})")

# kel_gui_library(<target> [EXCLUDE <file names>...] [LIBS <targets>...])
#
# One static library from the .cpp and .qrc files of the current folder
# (sub-folders included, the EXCLUDEd names left out), with moc and rcc.
# Includes are written from the repository root.
function(kel_gui_library target)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(name ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${name}$")
  endforeach()
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC kel_qt ${ARG_LIBS})
endfunction()

# kel_gui_program(<target> <sources>... [LIBS <targets>...])
#
# A GUI program with the shared start-up code (kel_gui_startup) and constants
# (kel_gui_shared), built into <build>/bin/.
function(kel_gui_program target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_link_libraries(${target} PRIVATE kel_gui_startup kel_gui_shared ${ARG_LIBS})
endfunction()
