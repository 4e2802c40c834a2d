# Included by tests/CMakeLists.txt: every kept fuzz input (seeds and the
# crashes fuzzing found) runs through its target's check in the normal
# suite, on both systems. The checks need the in-memory pipe namespace in
# place of the OS backend, so this executable takes the library's objects
# without the backend instead of linking hexlume_core.
set(FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB FUZZ_CHECK_SOURCES CONFIGURE_DEPENDS ${FUZZ_DIR}/checks/*.cpp)
add_executable(hexlume_fuzz_replay
    ${FUZZ_DIR}/replay/corpus_replay_test.cpp
    ${FUZZ_DIR}/json_reader_fuzz.cpp
    ${FUZZ_CHECK_SOURCES}
    ${CMAKE_CURRENT_SOURCE_DIR}/support/json_reference_reader.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/json_tree_compare.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/scripted_host.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/decode_compare.cpp
    "$<FILTER:$<TARGET_OBJECTS:hexlume_objects>,EXCLUDE,[/\\\\]transport[/\\\\](posix|win)[/\\\\]>")
# The JSON target's own entry point, under a name that cannot clash.
set_source_files_properties(${FUZZ_DIR}/json_reader_fuzz.cpp PROPERTIES
    COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=replayJsonReaderInput)
target_include_directories(hexlume_fuzz_replay PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR} ${FUZZ_DIR})
target_compile_definitions(hexlume_fuzz_replay PRIVATE
    HEXLUME_STATIC HEXLUME_FUZZ_CORPUS="${FUZZ_DIR}/corpus")
target_link_libraries(hexlume_fuzz_replay PRIVATE GTest::gtest_main Threads::Threads)
gtest_discover_tests(hexlume_fuzz_replay
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${HEXLUME_TEST_TIMEOUT} LABELS unit)
