# Writes the linker's export lists from the one list of exported names
# (src/exports.txt, one name per line): the .def file for the DLL and its
# import libraries, the version script for the shared object, and the
# sorted names that the export check compares with the built library.
#   cmake -DEXPORTS=src/exports.txt -DOUTPUT_DIR=DIR -P write_exports.cmake
file(STRINGS "${EXPORTS}" names)
list(REMOVE_ITEM names "")
foreach(name IN LISTS names)
    if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "${EXPORTS}: not a function name: '${name}'")
    endif()
endforeach()
set(sorted ${names})
list(SORT sorted)
list(REMOVE_DUPLICATES sorted)
if(NOT sorted STREQUAL names)
    message(FATAL_ERROR "${EXPORTS}: names must be unique and in alphabetical order")
endif()
list(LENGTH names count)

set(def "LIBRARY hexlume.dll\nEXPORTS\n")
set(map "/* Only the ${count} C functions leave the shared library. */\n{\n  global:\n")
set(plain "")
foreach(name IN LISTS names)
    string(APPEND def "    ${name}\n")
    string(APPEND map "    ${name};\n")
    string(APPEND plain "${name}\n")
endforeach()
string(APPEND map "  local:\n    *;\n};\n")

file(WRITE "${OUTPUT_DIR}/hexlume.def" "${def}")
file(WRITE "${OUTPUT_DIR}/hexlume.map" "${map}")
file(WRITE "${OUTPUT_DIR}/exports.txt" "${plain}")
