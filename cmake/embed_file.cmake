# Script mode: writes a C++ source that holds one file as a byte array.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed_file.cmake
# The array is reached through `std::span<const std::uint8_t> SYMBOL()` in
# namespace moonvale::platform::assets.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n#include <cstdint>\n#include <span>\n\nnamespace moonvale::platform::assets {\n\nnamespace {\nconstexpr std::uint8_t DATA[${size}] = {\n${bytes}\n};\n} // namespace\n\nstd::span<const std::uint8_t> ${SYMBOL}() { return DATA; }\n\n} // namespace moonvale::platform::assets\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
