# cmake -DIN=file -DOUT=file.cpp [-DNAME=function] -P embed_text.cmake: wraps a text file as
# velmora::shell::NAME() (page_bridge_source unless NAME is given), declared in shell/NAME.h.
if(NOT NAME)
  set(NAME page_bridge_source)
endif()
get_filename_component(SOURCE_NAME ${IN} NAME)
file(READ ${IN} CONTENT)
file(WRITE ${OUT} "// Generated from ${SOURCE_NAME}; do not edit.\n#include \"shell/${NAME}.h\"\n\n"
  "std::string velmora::shell::${NAME}() {\n  return R\"velmora_js(${CONTENT})velmora_js\";\n}\n")
