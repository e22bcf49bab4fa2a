# Hardening of the build, as Debian builds its packages (dpkg-buildflags
# with hardening=+all) and with the stack-clash protection of newer
# releases, in every build type:
#   - the code of every target: -fstack-protector-strong
#     -fstack-clash-protection -Wformat -Werror=format-security, and
#     -D_FORTIFY_SOURCE=2 on the targets compiled with optimisation
#     (kel_fortify_optimised_targets: glibc checks only optimised code, and
#     glibc releases before 2.34 warn about it otherwise, an error under
#     KEL_WERROR; the test programs' own sources compiled -O0 go without);
#   - the programs (kel_hardened_program): position independent, full RELRO
#     (-z relro -z now), relative relocations packed, no text relocations.
# Test, benchmark and fuzz programs keep their own link (the CI build links
# the engine and console test programs -no-pie).
#
# The sanitized (KEL_SANITIZE) and fuzz (KEL_FUZZ) builds leave out
# _FORTIFY_SOURCE: their runtimes intercept the plain C library functions,
# not the checked *_chk ones that a fortified call goes to, so fortified
# code hides accesses from them. They keep the stack protector and the
# stack-clash protection. Their programs are linked without packed
# relocations, as before.
#
# scripts/check_hardening.sh checks a built Release tree for all of it.

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
if(KEL_SANITIZE OR KEL_FUZZ)
  add_compile_options(-U_FORTIFY_SOURCE)
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" KEL_LINKER_PACKS_RELOCS)

# kel_hardened_program(<target>)
#
# The link of a shipped program: position independent, full RELRO and
# immediate binding, relative relocations packed (DT_RELR) where the linker
# can, no text relocations (the link fails on one), no library it does not
# use, and an optimised symbol hash table.
function(kel_hardened_program target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_options(${target} PRIVATE -pie "LINKER:-z,relro" "LINKER:-z,now" "LINKER:-z,text"
                      "LINKER:-O1" "LINKER:--as-needed")
  if(KEL_LINKER_PACKS_RELOCS AND NOT KEL_SANITIZE AND NOT KEL_FUZZ)
    target_link_options(${target} PRIVATE "LINKER:-z,pack-relative-relocs")
  endif()
endfunction()

# True in <out> when the last -O option of <options> (a list) leaves the
# code optimised; <out> is left as it is when <options> holds none.
function(kel_last_optimisation options out)
  foreach(option IN LISTS options)
    if(option MATCHES "^-O")
      if(option STREQUAL "-O0")
        set(${out} FALSE PARENT_SCOPE)
      else()
        set(${out} TRUE PARENT_SCOPE)
      endif()
    endif()
  endforeach()
endfunction()

# Every target defined in <dir> and the folders below it.
function(kel_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kel_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# kel_fortify_optimised_targets()
#
# Called once every target is defined: -D_FORTIFY_SOURCE=2 for each C and
# C++ target whose code is optimised, by the last -O option of the
# language's flags, those of the build type and the target's own compile
# options (so KEL_TEST_CODE_OPTIONS=-O0 leaves the test programs without).
# Nothing in the sanitized and fuzz builds (see above).
function(kel_fortify_optimised_targets)
  if(KEL_SANITIZE OR KEL_FUZZ)
    return()
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  foreach(lang C CXX)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_${lang}_FLAGS} ${CMAKE_${lang}_FLAGS_${config}}")
    set(base_optimised FALSE)
    kel_last_optimisation("${flags}" base_optimised)
    set(optimised_${lang} ${base_optimised})
  endforeach()
  kel_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    foreach(lang C CXX)
      set(optimised ${optimised_${lang}})
      kel_last_optimisation("${options}" optimised)
      if(optimised)
        target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:${lang}>:-D_FORTIFY_SOURCE=2>")
      endif()
    endforeach()
  endforeach()
endfunction()
