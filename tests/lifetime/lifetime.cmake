# Included by tests/CMakeLists.txt: programs that load the real shared
# library at run time, as an application does, and start, stop or leave it
# while its threads run. Under Wine each test takes a Wine prefix of its own,
# like the pipe tests (PIPE_TEST_LOCK), and names the DLL by file name: the
# probes sit beside it.
set(LIFETIME_DIR ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
    set(LIFETIME_LIBRARY $<TARGET_FILE_NAME:hexlume>)
else()
    set(LIFETIME_LIBRARY $<TARGET_FILE:hexlume>)
endif()

# Loading a library and the few process facts the probes need, per OS.
set(LIFETIME_OS_linux ${LIFETIME_DIR}/probe_os_posix.cpp ${LIFETIME_DIR}/shared_library_posix.cpp)
set(LIFETIME_OS_win ${LIFETIME_DIR}/probe_os_win.cpp ${LIFETIME_DIR}/shared_library_win.cpp)

function(hexlume_lifetime_program name)
    add_executable(${name} ${ARGN} ${LIFETIME_OS_${HEXLUME_OS}})
    target_link_libraries(${name} PRIVATE hexlume_hostsim hexlume_test_support ${CMAKE_DL_LIBS})
    add_dependencies(${name} hexlume)
    hexlume_test_program(${name})
    # Beside the DLL, so that Windows finds it by name.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:hexlume>)
endfunction()

hexlume_lifetime_program(lifetime_probe ${LIFETIME_DIR}/lifetime_probe.cpp)
hexlume_lifetime_program(callback_probe
    ${LIFETIME_DIR}/callback_probe.cpp
    ${LIFETIME_DIR}/every_export.cpp
    ${LIFETIME_DIR}/hexlume_api.cpp
    ${LIFETIME_DIR}/watchdog.cpp)

# All four threads running: unload the library (must return within 2 s),
# leave main, or leave main while an application thread keeps calling.
set(LIFETIME_TESTS)
# POSIX also leaves main while a call waits on a silent host: the end must
# wake it. (On Windows the program's exit handlers run before the DLL's end.)
set(LIFETIME_MODES unload exit exit-calling)
if(NOT WIN32)
    list(APPEND LIFETIME_MODES exit-waiting)
endif()
foreach(mode IN LISTS LIFETIME_MODES)
    add_test(NAME lifetime.${mode} COMMAND lifetime_probe ${mode} ${LIFETIME_LIBRARY})
    list(APPEND LIFETIME_TESTS lifetime.${mode})
endforeach()

# Every callback kind x every action inside it: lifetime.<kind>.<action>.
# The two completion kinds also run an endless chain of their own calls and
# end main three ways. Unloading from inside a callback cannot be made safe
# with dlclose (the callback returns into unmapped code), so it runs on
# Windows only, where the DLL pins itself once it has started threads.
set(LIFETIME_ACTIONS exports handshake exit)
if(WIN32)
    list(APPEND LIFETIME_ACTIONS unload)
endif()
foreach(kind key event async flush)
    set(actions ${LIFETIME_ACTIONS})
    if(kind STREQUAL "async" OR kind STREQUAL "flush")
        list(APPEND actions requeue-return requeue-exit requeue-unload)
    endif()
    foreach(action IN LISTS actions)
        add_test(NAME lifetime.${kind}.${action}
            COMMAND callback_probe ${kind} ${action} ${LIFETIME_LIBRARY})
        list(APPEND LIFETIME_TESTS lifetime.${kind}.${action})
    endforeach()
endforeach()

set_tests_properties(${LIFETIME_TESTS} PROPERTIES TIMEOUT 30 LABELS lifetime ${PIPE_TEST_LOCK}
    # The two shared invalid JSON values and the envelope texts of the color
    # requests live for the whole process by design; once the library is
    # unmapped the leak checker counts them. The
    # probes leave the simulator's threads running at exit, and an exit from
    # inside a callback leaves the library's, by design.
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=report_thread_leaks=0")
