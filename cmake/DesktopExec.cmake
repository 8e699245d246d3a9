# A program's path as the quoted first argument of a desktop entry's Exec
# key: the quoting of the Exec key ("\" before '"', "`", "$" and "\"), then
# the string escaping of the file ("\" doubled) and "%" doubled, so the
# launcher runs exactly that file. The result goes between double quotes.
function(lumora_desktop_exec_path out path)
  string(REPLACE "\\" "\\\\" _exec "${path}")
  foreach(_c "\"" "`" "$")
    string(REPLACE "${_c}" "\\${_c}" _exec "${_exec}")
  endforeach()
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
  string(REPLACE "%" "%%" _exec "${_exec}")
  set(${out} "${_exec}" PARENT_SCOPE)
endfunction()
