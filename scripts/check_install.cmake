# Installs a build tree into a fresh prefix and checks what lands there.
# Run as
#   cmake -DBUILD_DIR=<tree> -DPREFIX=<dir> -DVERSION=<x.y>
#         "-DFILES=bin/corvane;..." -P check_install.cmake
# FILES lists the paths under the prefix that must exist.  PREFIX is
# emptied first.  The installed corvane must print the version line;
# groff and desktop-file-validate check the manual page and the desktop
# entry when they are present.  Fails with one line per fault.
foreach(var BUILD_DIR PREFIX VERSION FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_install: ${var} is required")
  endif()
endforeach()
set(failures 0)
macro(fault text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed: ${rc}")
endif()

set(man_page "")
set(desktop_entry "")
foreach(rel IN LISTS FILES)
  if(NOT EXISTS ${PREFIX}/${rel} OR IS_DIRECTORY ${PREFIX}/${rel})
    fault("not installed: ${rel}")
  endif()
  if(rel MATCHES "\\.1$")
    set(man_page ${PREFIX}/${rel})
  elseif(rel MATCHES "\\.desktop$")
    set(desktop_entry ${PREFIX}/${rel})
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} file(s) missing under ${PREFIX}")
endif()

execute_process(COMMAND ${PREFIX}/bin/corvane --version
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "Corvane version ${VERSION}\n")
  fault("installed corvane --version gave ${rc} and \"${out}\"")
endif()

if(man_page)
  find_program(groff groff)
  if(groff)
    execute_process(COMMAND ${groff} -man -ww -z ${man_page}
                    ERROR_VARIABLE warnings RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      fault("groff finds faults in the manual page: ${warnings}")
    endif()
  endif()
endif()

if(desktop_entry)
  find_program(validate desktop-file-validate)
  if(validate)
    execute_process(COMMAND ${validate} ${desktop_entry}
                    OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT report STREQUAL "")
      fault("desktop-file-validate: ${report}")
    endif()
  endif()
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} fault(s) in the installed files")
endif()
message(STATUS "installed in ${PREFIX}: ${FILES}")
