# quarn_windows_program(target): makes an executable a Windows program of
# the project by embedding the application manifest cmake/windows/quarn.manifest.
# Call it once for every program, and for every test program that passes
# file names beyond ASCII to a program. It does nothing on other systems.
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
set(QUARN_WINDOWS_RESOURCE ${CMAKE_CURRENT_LIST_DIR}/windows/quarn.rc)
if(MINGW)
  enable_language(RC)
endif()

function(quarn_windows_program target)
  if(MSVC)
    target_sources(${target} PRIVATE ${QUARN_WINDOWS_MANIFEST})
  elseif(MINGW)
    target_sources(${target} PRIVATE ${QUARN_WINDOWS_RESOURCE})
    # windres reads the manifest named in the resource file: a change to it
    # rebuilds the resource.
    set_property(SOURCE ${QUARN_WINDOWS_RESOURCE} APPEND PROPERTY OBJECT_DEPENDS ${QUARN_WINDOWS_MANIFEST})
  endif()
endfunction()
