# cmake --install <build> --prefix P: the whole client for one user.
#
#   P/lib/lumora/            Lumora, LumoraRemover, uninst, lumora-shellhost,
#                            the libraries and the plug-in, Config/orvane,
#                            Skin/Dui/orvane, skin/orvanebck/icon, uninst.list
#   P/bin/lumora             a link to the program
#   P/share/applications/lumora.desktop           the launcher
#   P/share/icons/hicolor/*/apps/lumora.{png,svg} the program icon
#   P/share/nautilus/scripts/上传到Lumora            the file-manager actions
#   P/share/kio/servicemenus/lumora-upload.desktop
#
# Nothing is copied before every program is built: a missing one stops the
# install at once, saying what to run. At the end uninst.list names every
# file put down and, with a trailing "/", the folders made for them, which
# is what "uninst" removes.

set(_prog ${LUMORA_PROGRAM_DIR})
set(_icon_sizes 16 22 24 32 48 64 128 256)
set(_install_dir ${CMAKE_SOURCE_DIR}/cmake/install)

# What the install scripts need of this build, with the files of the targets.
set(_built "")
foreach(_t Lumora LumoraRemover uninst lumora-shellhost LumoraShell LumoraCore OrvaneDuilib)
  list(APPEND _built "$<TARGET_FILE:${_t}>")
endforeach()
set(_made "bin;lib;share;share/applications;share/icons;share/icons/hicolor;share/nautilus;share/nautilus/scripts")
string(APPEND _made ";share/kio;share/kio/servicemenus;share/icons/hicolor/scalable;share/icons/hicolor/scalable/apps")
foreach(_s ${_icon_sizes})
  string(APPEND _made ";share/icons/hicolor/${_s}x${_s};share/icons/hicolor/${_s}x${_s}/apps")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/lumora_install_vars.cmake CONTENT "\
set(LUMORA_BUILT \"${_built}\")
set(LUMORA_BUILD_DIR \"${CMAKE_BINARY_DIR}\")
set(LUMORA_PROGRAM_DIR \"${_prog}\")
set(LUMORA_MADE_FOLDERS \"${_made}\")
set(LUMORA_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(LUMORA_WM_CLASS \"Lumora\")
")

install(CODE "include(\"${CMAKE_BINARY_DIR}/lumora_install_vars.cmake\")
include(\"${_install_dir}/begin.cmake\")")

install(TARGETS Lumora LumoraRemover uninst lumora-shellhost LumoraShell LumoraCore OrvaneDuilib
        RUNTIME DESTINATION ${_prog} LIBRARY DESTINATION ${_prog})
set_target_properties(LumoraCore OrvaneDuilib PROPERTIES INSTALL_RPATH "$ORIGIN")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/config/orvane/ DESTINATION ${_prog}/Config/orvane PATTERN .keep EXCLUDE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/skin/ DESTINATION ${_prog}/Skin/Dui/orvane
        PATTERN CMakeLists.txt EXCLUDE PATTERN remover EXCLUDE)
# The file-type icons are read from the signed-in skin's folder.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/skin/icon/ DESTINATION ${_prog}/skin/orvanebck/icon)
foreach(_s ${_icon_sizes})
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/icons/${_s}x${_s}/lumora.png DESTINATION share/icons/hicolor/${_s}x${_s}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/desktop/lumora.svg DESTINATION share/icons/hicolor/scalable/apps)

install(CODE "include(\"${_install_dir}/end.cmake\")")
