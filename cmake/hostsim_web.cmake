# The simulator's web rig (tools/hostsim/web) over cpp-httplib: on Linux
# Debian's libcpp-httplib-dev (its header and shared library, found through
# pkg-config); for MinGW the same version's header-only form, which
# scripts/setup-deps unpacks from Debian's source package into build/deps.
if(WIN32)
    find_path(HEXLUME_HTTPLIB_INCLUDE httplib.h
        HINTS ${HEXLUME_HTTPLIB_SOURCE} ${PROJECT_SOURCE_DIR}/build/deps/cpp-httplib
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT HEXLUME_HTTPLIB_INCLUDE)
        message(FATAL_ERROR "cpp-httplib's header-only httplib.h not found: run "
            "scripts/setup-deps windows, or set HEXLUME_HTTPLIB_SOURCE to its folder")
    endif()
    # Only that header: the rest of /usr/include is not for this compiler.
    configure_file(${HEXLUME_HTTPLIB_INCLUDE}/httplib.h
        ${PROJECT_BINARY_DIR}/httplib/httplib.h COPYONLY)
    add_library(hexlume_httplib INTERFACE)
    target_include_directories(hexlume_httplib SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/httplib)
    target_link_libraries(hexlume_httplib INTERFACE ws2_32)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(HEXLUME_HTTPLIB IMPORTED_TARGET cpp-httplib)
    if(NOT HEXLUME_HTTPLIB_FOUND)
        message(FATAL_ERROR "cpp-httplib not found: run scripts/setup-deps "
            "(Debian: libcpp-httplib-dev)")
    endif()
    add_library(hexlume_httplib INTERFACE)
    target_link_libraries(hexlume_httplib INTERFACE PkgConfig::HEXLUME_HTTPLIB)
endif()

set(HOSTSIM_WEB_DIR ${PROJECT_SOURCE_DIR}/tools/hostsim/web)
# One asset a line: its name in the code, its file, its content type.
set(HOSTSIM_WEB_ASSET_LIST ${PROJECT_BINARY_DIR}/generated/web_assets.list)
file(WRITE ${HOSTSIM_WEB_ASSET_LIST}.tmp
    "kIndexHtml|${HOSTSIM_WEB_DIR}/assets/index.html|text/html; charset=utf-8\n"
    "kRigCss|${HOSTSIM_WEB_DIR}/assets/rig.css|text/css; charset=utf-8\n"
    "kRigJs|${HOSTSIM_WEB_DIR}/assets/rig.js|text/javascript; charset=utf-8\n")
file(COPY_FILE ${HOSTSIM_WEB_ASSET_LIST}.tmp ${HOSTSIM_WEB_ASSET_LIST} ONLY_IF_DIFFERENT)
set(HOSTSIM_WEB_ASSET_FILES ${HOSTSIM_WEB_DIR}/assets/index.html
    ${HOSTSIM_WEB_DIR}/assets/rig.css ${HOSTSIM_WEB_DIR}/assets/rig.js)
set(HOSTSIM_WEB_ASSETS_CPP ${PROJECT_BINARY_DIR}/generated/web_assets.cpp)
add_custom_command(OUTPUT ${HOSTSIM_WEB_ASSETS_CPP}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${HOSTSIM_WEB_ASSETS_CPP}
            -DHEADER=hostsim/web/web_assets.h -DNAMESPACE=sdk::hostsim::web
            -DASSETS=${HOSTSIM_WEB_ASSET_LIST} -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${HOSTSIM_WEB_ASSET_FILES} ${HOSTSIM_WEB_ASSET_LIST}
            ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding the web rig's page" VERBATIM)

add_library(hexlume_hostsim_web STATIC
    ${HOSTSIM_WEB_DIR}/access_token.cpp
    ${HOSTSIM_WEB_DIR}/animated_svg.cpp
    ${HOSTSIM_WEB_DIR}/event_feed.cpp
    ${HOSTSIM_WEB_DIR}/recorder.cpp
    ${HOSTSIM_WEB_DIR}/recording.cpp
    ${HOSTSIM_WEB_DIR}/replay_rig.cpp
    ${HOSTSIM_WEB_DIR}/request_checks.cpp
    ${HOSTSIM_WEB_DIR}/rig_app.cpp
    ${HOSTSIM_WEB_DIR}/rig_state.cpp
    ${HOSTSIM_WEB_DIR}/web_actions.cpp
    ${HOSTSIM_WEB_DIR}/web_server.cpp
    ${HOSTSIM_WEB_ASSETS_CPP})
target_link_libraries(hexlume_hostsim_web PUBLIC hexlume_hostsim PRIVATE hexlume_httplib)
target_compile_options(hexlume_hostsim_web PRIVATE -Wshadow)
