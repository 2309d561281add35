# cmake -DIN=file -DOUT=file.cpp -P embed_text.cmake: wraps a text file as page_bridge_source().
file(READ ${IN} CONTENT)
file(WRITE ${OUT} "// Generated from page_bridge.js; do not edit.\n#include \"shell/page_bridge_source.h\"\n\n"
  "std::string velmora::shell::page_bridge_source() {\n  return R\"velmora_js(${CONTENT})velmora_js\";\n}\n")
