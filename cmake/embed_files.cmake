# Writes a C++ source that holds files as byte arrays, one WebAsset each.
#   cmake -DOUTPUT=file.cpp -DHEADER=web/web_assets.h -DNAMESPACE=ns
#         -DASSETS=list -P embed_files.cmake
# where each line of the list file is "kName|path|content type".
set(text "// Generated from the files named below; edit those.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
set(defs "")
file(STRINGS "${ASSETS}" lines)
foreach(line IN LISTS lines)
    string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" matched "${line}")
    set(name "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    set(type "${CMAKE_MATCH_3}")
    file(READ "${path}" bytes HEX)
    string(LENGTH "${bytes}" length)
    math(EXPR size "${length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
    get_filename_component(file "${path}" NAME)
    string(APPEND text "// ${file}\nconst char ${name}Bytes[] = {${bytes} 0};\n")
    string(APPEND defs "const WebAsset ${name}{${name}Bytes, ${size}, \"${type}\"};\n")
endforeach()
string(APPEND text "}  // namespace\n\n${defs}\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
