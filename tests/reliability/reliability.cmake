# Included by tests/CMakeLists.txt: the host fault matrix and the stress run,
# over real pipes against the host simulator. Under Wine each test takes a
# Wine prefix of its own, like the pipe tests (PIPE_TEST_LOCK).
set(RELIABILITY_DIR ${CMAKE_CURRENT_LIST_DIR})

# One test per fault; each writes its row of the table to HEXLUME_MATRIX_DIR.
add_executable(hexlume_fault_matrix
    ${RELIABILITY_DIR}/fault_matrix_test.cpp ${RELIABILITY_DIR}/matrix_exports.cpp)
target_link_libraries(hexlume_fault_matrix PRIVATE
    hexlume_hostsim hexlume_test_support GTest::gtest_main)
set(HEXLUME_MATRIX_DIR ${CMAKE_CURRENT_BINARY_DIR}/fault_matrix)
file(MAKE_DIRECTORY ${HEXLUME_MATRIX_DIR})
hexlume_test_program(hexlume_fault_matrix)
gtest_discover_tests(hexlume_fault_matrix
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 LABELS fault_matrix ${PIPE_TEST_LOCK}
               ENVIRONMENT HEXLUME_MATRIX_DIR=${HEXLUME_MATRIX_DIR})

# 16 threads of mixed calls, five host restarts and a stream of key presses;
# HEXLUME_STRESS_CALLS calls per thread (about 10 s on Linux, a minute under
# the sanitizers).
add_executable(hexlume_stress
    ${RELIABILITY_DIR}/stress_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/heap/heap_hooks.cpp)
target_link_libraries(hexlume_stress PRIVATE hexlume_hostsim hexlume_test_support GTest::gtest)
hexlume_test_program(hexlume_stress)
add_test(NAME reliability.stress COMMAND hexlume_stress --calls=${HEXLUME_STRESS_CALLS})
set_tests_properties(reliability.stress PROPERTIES LABELS stress TIMEOUT 600 ${PIPE_TEST_LOCK})
