# What `cmake --install` puts in place: the C header and the C++ headers, the
# shared library (on Windows the DLL in bin/ and its import library in lib/),
# the CMake package (find_package(Hexlume) gives Hexlume::hexlume), hexlume.pc,
# and the tools.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HEXLUME_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Hexlume)

install(TARGETS hexlume EXPORT HexlumeTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/hexlume.h ${PROJECT_SOURCE_DIR}/include/hexlume.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/hexlume DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
    # Beside libhexlume.dll.a: the MSVC import library and the export list.
    install(FILES ${HEXLUME_MSVC_IMPLIB} ${HEXLUME_DEF}
        DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(EXPORT HexlumeTargets NAMESPACE Hexlume:: DESTINATION ${HEXLUME_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/HexlumeConfig.cmake.in
    ${PROJECT_BINARY_DIR}/HexlumeConfig.cmake INSTALL_DESTINATION ${HEXLUME_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/HexlumeConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/HexlumeConfig.cmake
    ${PROJECT_BINARY_DIR}/HexlumeConfigVersion.cmake DESTINATION ${HEXLUME_CMAKE_DIR})

# hexlume.pc finds the prefix from its own place, so that the tree still works
# when installed with --prefix or DESTDIR, or moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(HEXLUME_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH HEXLUME_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
    string(REGEX REPLACE "/$" "" HEXLUME_PC_UP "${HEXLUME_PC_UP}")
    set(HEXLUME_PC_PREFIX "\${pcfiledir}/${HEXLUME_PC_UP}")
endif()
cmake_path(APPEND HEXLUME_PC_LIBDIR "\${prefix}" "${CMAKE_INSTALL_LIBDIR}")
cmake_path(APPEND HEXLUME_PC_INCLUDEDIR "\${prefix}" "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/hexlume.pc.in ${PROJECT_BINARY_DIR}/hexlume.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/hexlume.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(HEXLUME_BUILD_TOOLS)
    if(NOT WIN32)
        set_target_properties(hexlume_cli PROPERTIES
            INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
    install(TARGETS hexlume_cli hexlume-hostsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
