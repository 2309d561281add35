# Turns schema/tables.json into a C++ source holding its bytes, so that the server reads
# the very file the interface imports (no second copy in the tree).
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from schema/tables.json by server/embed_schema.cmake. Do not edit.\n"
  "#include <cstddef>\n"
  "namespace velmora::server {\n"
  "extern const unsigned char kEmbeddedSchema[] = {${bytes} 0x00};\n"
  "extern const std::size_t kEmbeddedSchemaSize = ${byte_count};\n"
  "}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
