# Last step of cmake --install (see cmake/Install.cmake): the launcher, the
# file-manager actions and the "lumora" command, then uninst.list.

set(_program "${LUMORA_ROOT}/${LUMORA_PROGRAM_DIR}/Lumora")
set(_written "")

# The launcher.
set(PROGRAM "${_program}")
set(OUT "${LUMORA_STAGE}")
set(WM_CLASS "${LUMORA_WM_CLASS}")
include("${LUMORA_SOURCE_DIR}/desktop/write_launcher.cmake")
list(APPEND _written "${LUMORA_STAGE}/share/applications/lumora.desktop")

# The file-manager actions, calling the installed host.
set(HOST "${LUMORA_ROOT}/${LUMORA_PROGRAM_DIR}/lumora-shellhost")
include("${LUMORA_SOURCE_DIR}/shellext/host/actions/write_actions.cmake")
list(APPEND _written "${LUMORA_STAGE}/share/nautilus/scripts/${ACTION_LABEL}"
     "${LUMORA_STAGE}/share/kio/servicemenus/lumora-upload.desktop")

# bin/lumora: a link the program is found through (its own folder is where
# the link leads, so Config and Skin are found beside it).
file(MAKE_DIRECTORY "${LUMORA_STAGE}/bin")
file(REMOVE "${LUMORA_STAGE}/bin/lumora")
file(CREATE_LINK "../${LUMORA_PROGRAM_DIR}/Lumora" "${LUMORA_STAGE}/bin/lumora" SYMBOLIC)
list(APPEND _written "${LUMORA_STAGE}/bin/lumora")

foreach(_file IN LISTS _written)
  message(STATUS "Installing: ${_file}")
endforeach()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${_written})

# uninst.list: every file of this install, by its final path (without a
# staging DESTDIR), then the folders made for them.
set(_files "")
foreach(_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  string(LENGTH "$ENV{DESTDIR}" _skip)
  string(SUBSTRING "${_file}" ${_skip} -1 _file)
  list(APPEND _files "${_file}")
endforeach()
set(_folders ${LUMORA_NEW_FOLDERS})
# The program folder and every folder in it.
set(_program_dir "${LUMORA_ROOT}/${LUMORA_PROGRAM_DIR}")
list(APPEND _folders "${_program_dir}")
foreach(_file IN LISTS _files)
  string(FIND "${_file}" "${_program_dir}/" _at)
  if(_at EQUAL 0)
    get_filename_component(_dir "${_file}" DIRECTORY)
    while(NOT _dir STREQUAL _program_dir)
      list(APPEND _folders "${_dir}")
      get_filename_component(_dir "${_dir}" DIRECTORY)
    endwhile()
  endif()
endforeach()
foreach(_line IN LISTS LUMORA_EARLIER_LINES)
  if(_line MATCHES "^(/.*[^/])/$")
    if(IS_DIRECTORY "$ENV{DESTDIR}${CMAKE_MATCH_1}")
      list(APPEND _folders "${CMAKE_MATCH_1}")
    endif()
  elseif(_line MATCHES "^/" AND EXISTS "$ENV{DESTDIR}${_line}")
    list(FIND _files "${_line}" _at)
    if(_at EQUAL -1)
      list(APPEND _files "${_line}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES _folders)
list(REMOVE_DUPLICATES _files)
set(_text "")
foreach(_file IN LISTS _files)
  string(APPEND _text "${_file}\n")
endforeach()
foreach(_dir IN LISTS _folders)
  string(APPEND _text "${_dir}/\n")
endforeach()
file(WRITE "${LUMORA_LIST}" "${_text}")
message(STATUS "Installing: ${LUMORA_LIST}")
