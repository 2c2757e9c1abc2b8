# Writes OUT, a C++ header holding each file of the page in DIR as a byte
# array named for the file (page.js -> page_js), with its size.
#   cmake -DDIR=tools/timeline/page -DOUT=page.h -P embed.cmake
set(text "// Generated from tools/timeline/page/ by embed.cmake: do not edit.\n#pragma once\n#include <cstddef>\n\nnamespace timeline::page {\n")
foreach(name page.html page.css page.js words.json)
  set(file ${DIR}/${name})
  string(MAKE_C_IDENTIFIER ${name} id)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "\ninline constexpr char ${id}[] = {\n    ${bytes}'\\0'};\ninline constexpr std::size_t ${id}_size = ${size};\n")
endforeach()
string(APPEND text "\n}  // namespace timeline::page\n")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
