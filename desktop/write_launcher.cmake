# Writes the launcher <OUT>/share/applications/lumora.desktop that starts
# PROGRAM (an absolute path) from the application menu. WM_CLASS is the
# class the program's windows carry on X (the res_class of WM_CLASS).
# Run as a script (cmake -DPROGRAM=... -DOUT=... -DWM_CLASS=... -P) or
# included by the install.
get_filename_component(_desktop_dir "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
include("${_desktop_dir}/../cmake/DesktopExec.cmake")
lumora_desktop_exec_path(LAUNCHER_EXEC "${PROGRAM}")
set(LAUNCHER_WM_CLASS "${WM_CLASS}")
configure_file("${_desktop_dir}/lumora.desktop.in" "${OUT}/share/applications/lumora.desktop" @ONLY)
