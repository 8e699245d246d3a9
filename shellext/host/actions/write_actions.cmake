# Writes the file-manager actions that call lumora-shellhost:
#   <OUT>/share/nautilus/scripts/<label>            (a Nautilus script)
#   <OUT>/share/kio/servicemenus/lumora-upload.desktop  (a Dolphin service menu)
# both executable. HOST is the host's absolute path as the actions run it.
# Run as a script (cmake -DHOST=... -DOUT=... -P) or included by the install.
set(ACTION_LABEL "上传到Lumora")
get_filename_component(_actions_dir "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
# The host's path inside the script's single quotes.
string(REPLACE "'" "'\\''" ACTION_HOST_SH "${HOST}")
include("${_actions_dir}/../../../cmake/DesktopExec.cmake")
lumora_desktop_exec_path(ACTION_HOST_EXEC "${HOST}")
set(_perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file("${_actions_dir}/nautilus-upload.in" "${OUT}/share/nautilus/scripts/${ACTION_LABEL}" @ONLY)
file(CHMOD "${OUT}/share/nautilus/scripts/${ACTION_LABEL}" PERMISSIONS ${_perms})
configure_file("${_actions_dir}/lumora-upload.desktop.in" "${OUT}/share/kio/servicemenus/lumora-upload.desktop" @ONLY)
file(CHMOD "${OUT}/share/kio/servicemenus/lumora-upload.desktop" PERMISSIONS ${_perms})
