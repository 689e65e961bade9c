# quarn_windows_program(target [DESCRIPTION]): makes an executable a Windows
# program of the project by embedding the application manifest
# cmake/windows/quarn.manifest and a version resource (VERSIONINFO: the
# product, PROJECT_VERSION as file and product version, the copyright line of
# LICENSE, DESCRIPTION as the file's description). Call it once for every
# program, and for every test program that passes file names beyond ASCII to
# a program. It does nothing on other systems.
#
# The manifest's activeCodePage UTF-8 (Windows 10 1903 and later) makes
# UTF-8 the code page of the process: the command line, the C runtime's file
# names and every other ANSI text, so a program opens and names any file as
# typed. longPathAware lifts the 260-character limit of paths where Windows
# allows long paths (LongPathsEnabled). Older versions of Windows ignore
# both: the program then works in the system's code page as before.
#
# MSVC merges a .manifest source into the linker's manifest (mt) and embeds
# it; MinGW links the manifest as a resource compiled by windres.
set(QUARN_WINDOWS_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/windows/quarn.manifest)
set(QUARN_WINDOWS_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/windows/quarn.rc.in)
if(WIN32)
  enable_language(RC)
  # VERSIONINFO wants four numbers: 1.1.0 is 1,1,0,0.
  set(QUARN_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR}")
  foreach(part PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      string(APPEND QUARN_RC_VERSION ",0")
    else()
      string(APPEND QUARN_RC_VERSION ",${PROJECT_VERSION_${part}}")
    endif()
  endforeach()
  file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE QUARN_RC_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
endif()

function(quarn_windows_program target)
  if(NOT WIN32)
    return()
  endif()
  set(QUARN_RC_NAME ${target})
  if(ARGC GREATER 1)
    set(QUARN_RC_DESCRIPTION "${ARGV1}")
  else()
    set(QUARN_RC_DESCRIPTION "${target}")
  endif()
  if(MSVC)
    set(QUARN_RC_MANIFEST "")
    target_sources(${target} PRIVATE ${QUARN_WINDOWS_MANIFEST})
  else()
    set(QUARN_RC_MANIFEST "1 24 \"${QUARN_WINDOWS_MANIFEST}\"")
  endif()
  set(resource ${CMAKE_BINARY_DIR}/windows/${target}.rc)
  configure_file(${QUARN_WINDOWS_RESOURCE_TEMPLATE} ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
  # windres reads the manifest named in the resource file: a change to it
  # rebuilds the resource.
  set_property(SOURCE ${resource} APPEND PROPERTY OBJECT_DEPENDS ${QUARN_WINDOWS_MANIFEST})
endfunction()
