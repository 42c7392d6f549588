# embed.cmake: writes the bytes of INPUT as a C++ array into OUTPUT.
#   cmake -DINPUT=card.pcx -DOUTPUT=picture_file.cpp -P embed.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 line)  # CMake's expressions have no {n}
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT} "// Written from ${name} by embed.cmake.
#include \"reveal.h\"

const uint32_t PictureFileSize = ${size};
const uint8_t PictureFile[${size}] = {
    ${bytes}
};
")
