# The DOS stub (cmake/dos), built with this machine's g++ for real mode in a
# tree of its own (dos/ below this one), always the same way whatever this
# build is: it joins the other stubs inside sfxbuild. SFX_DOS_STUB: AUTO
# (when g++ -m16 compiles, which needs g++-multilib), ON or OFF.
set(SFX_DOS_STUB AUTO CACHE STRING "Build the DOS stub into sfxbuild: AUTO, ON, OFF")
if(SFX_DOS_STUB STREQUAL "AUTO" OR SFX_DOS_STUB)
  # The compiler of cmake/i386-dos.cmake, whatever compiles this build.
  find_program(SFX_DOS_CXX g++)
  set(SFX_DOS_PROBE 1)
  if(SFX_DOS_CXX)
    execute_process(
      COMMAND ${SFX_DOS_CXX} -m16 -march=i386 -ffreestanding -fsyntax-only
              ${CMAKE_CURRENT_LIST_DIR}/dos/probe.cc
      RESULT_VARIABLE SFX_DOS_PROBE OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(SFX_DOS_STUB STREQUAL "AUTO")
    if(SFX_DOS_PROBE EQUAL 0)
      set(SFX_DOS_STUB ON)
    else()
      set(SFX_DOS_STUB OFF)
    endif()
  elseif(NOT SFX_DOS_PROBE EQUAL 0)
    message(FATAL_ERROR "SFX_DOS_STUB=ON needs g++ -m16 (g++-multilib)")
  endif()
endif()
if(SFX_DOS_STUB)
  include(ExternalProject)
  set(SFX_DOS_BUILD ${CMAKE_BINARY_DIR}/dos)
  ExternalProject_Add(sfxstub-dos
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/dos
    BINARY_DIR ${SFX_DOS_BUILD}
    # Without the environment's flags, as the Windows stub's tree.
    CONFIGURE_COMMAND ${SFX_STUB_CONFIGURE} -G ${CMAKE_GENERATOR}
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/i386-dos.cmake <SOURCE_DIR>
    BUILD_ALWAYS ON
    LOG_CONFIGURE ON
    LOG_BUILD ON
    LOG_OUTPUT_ON_FAILURE ON
    BUILD_BYPRODUCTS ${SFX_DOS_BUILD}/sfxstub.exe
    INSTALL_COMMAND "")
  list(APPEND SFX_EMBEDDED_STUBS dos ${SFX_DOS_BUILD}/sfxstub.exe)
endif()
