# Zips the uninstaller's skin folder (SKIN) into ZIP and writes OUT, a source
# that holds the archive's bytes for the program's "ZIPRES" 130 resource.
file(GLOB _files RELATIVE ${SKIN} ${SKIN}/*.xml ${SKIN}/*.png ${SKIN}/*.gif)
list(SORT _files)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip --mtime=2026-01-01 -- ${_files}
                WORKING_DIRECTORY ${SKIN} RESULT_VARIABLE _result)
if(_result)
  message(FATAL_ERROR "cannot zip ${SKIN}: ${_result}")
endif()
file(READ ${ZIP} _hex HEX)
string(LENGTH "${_hex}" _chars)
math(EXPR _size "${_chars} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" _bytes "${_bytes}")
file(WRITE ${OUT}.tmp "// Generated from skin/remover by embed_skin.cmake.\n#include <cstddef>\n\nnamespace remover {\n\n"
     "extern const unsigned char kSkinArchive[];\nextern const std::size_t kSkinArchiveSize;\n"
     "const unsigned char kSkinArchive[] = {\n${_bytes}\n};\nconst std::size_t kSkinArchiveSize = ${_size};\n\n}  // namespace remover\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
