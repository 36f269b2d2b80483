# Writes OUTPUT, a C++ fragment holding each file of the directory DIR as a
# byte array and a table kEmbedded[] of {name, bytes, size} by file name.
# A subdirectory NAME of DIR becomes the one script NAME.js: its *.js files
# joined in name order inside a single strict function scope, so that the
# files share their declarations and the page still loads one script.
# Run as: cmake -DOUTPUT=... -DDIR=... -P embed.cmake
file(GLOB FILES LIST_DIRECTORIES false ${DIR}/*)
file(GLOB ENTRIES LIST_DIRECTORIES true ${DIR}/*)
set(arrays "")
set(table "")
set(index 0)

# Appends one embedded file named NAME whose bytes are HEX (two hex digits
# a byte).
macro(embed_hex name hex)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kAsset${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", kAsset${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endmacro()

foreach(path ${FILES})
  get_filename_component(name ${path} NAME)
  file(READ ${path} hex HEX)
  embed_hex(${name} "${hex}")
endforeach()

foreach(path ${ENTRIES})
  if(NOT IS_DIRECTORY ${path})
    continue()
  endif()
  get_filename_component(dir_name ${path} NAME)
  set(name "${dir_name}.js")
  if(EXISTS ${DIR}/${name})
    message(FATAL_ERROR "${DIR}/${name} and ${path}/ would both be ${name}")
  endif()
  file(GLOB parts LIST_DIRECTORIES false ${path}/*.js)
  list(SORT parts)
  if(NOT parts)
    message(FATAL_ERROR "${path}/ holds no .js file")
  endif()
  string(HEX "// Joined at build time from ${dir_name}/*.js in name order.\n\"use strict\";\n\n(function () {\n" hex)
  foreach(part ${parts})
    get_filename_component(part_name ${part} NAME)
    file(READ ${part} part_hex HEX)
    string(HEX "\n// ---- ${dir_name}/${part_name} ----\n" marker_hex)
    string(APPEND hex "${marker_hex}${part_hex}")
  endforeach()
  string(HEX "})();\n" tail_hex)
  embed_hex(${name} "${hex}${tail_hex}")
endforeach()

file(WRITE ${OUTPUT}.tmp "${arrays}const Embedded kEmbedded[] = {\n${table}};\nconst size_t kEmbeddedCount = ${index};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
