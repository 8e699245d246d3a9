# First step of cmake --install (see cmake/Install.cmake): refuses to start
# when a program is not built or the prefix cannot be written into a list or
# a launcher, and notes which folders exist before anything is copied.

foreach(_file IN LISTS LUMORA_BUILT)
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "${_file} is not built; nothing was installed. "
                        "Build first: cmake --build \"${LUMORA_BUILD_DIR}\", then install again.")
  endif()
endforeach()
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}" OR CMAKE_INSTALL_PREFIX MATCHES "[\n\r\t;]")
  message(FATAL_ERROR "the install prefix \"${CMAKE_INSTALL_PREFIX}\" is not an absolute folder name on one line")
endif()

set(LUMORA_ROOT "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/+$" "\\1" LUMORA_ROOT "${LUMORA_ROOT}")
set(LUMORA_STAGE "$ENV{DESTDIR}${LUMORA_ROOT}")
set(LUMORA_LIST "${LUMORA_STAGE}/${LUMORA_PROGRAM_DIR}/uninst.list")

# Folders outside the program folder that this install makes; the program
# folder and everything in it are the install's own.
set(LUMORA_NEW_FOLDERS "")
foreach(_f IN LISTS LUMORA_MADE_FOLDERS)
  if(NOT EXISTS "${LUMORA_STAGE}/${_f}")
    list(APPEND LUMORA_NEW_FOLDERS "${LUMORA_ROOT}/${_f}")
  endif()
endforeach()

# An install over an earlier one keeps what its list named and is still
# there: the folders it made, and files this version no longer has.
set(LUMORA_EARLIER_LINES "")
if(EXISTS "${LUMORA_LIST}")
  file(STRINGS "${LUMORA_LIST}" LUMORA_EARLIER_LINES)
endif()
