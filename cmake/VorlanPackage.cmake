# A Debian package and a tarball of the same tree: `cpack -G DEB` (or TGZ) in the build folder
# writes vorlan_<version>_amd64.deb / vorlan-<version>-Linux.tar.gz there. The package installs
# system-wide under /usr: the VST3 bundle in /usr/lib/vst3, the LV2 bundle in /usr/lib/lv2, the
# Standalone and the tools in /usr/bin, the licence, notices and changelog in /usr/share/doc/vorlan.
# Build everything first (`cmake --build build`): a part that was not built is left out.

set(vorlan_doc share/doc/vorlan)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/NOTICE.md" "${PROJECT_SOURCE_DIR}/assets/BlackOpsOne-OFL.txt"
        DESTINATION ${vorlan_doc} COMPONENT doc)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION ${vorlan_doc} COMPONENT doc)

# Debian keeps a package's changelog compressed, reproducibly (no name, no time stamp).
set(vorlan_changelog "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${PROJECT_BINARY_DIR}/packaging/changelog" @ONLY)
find_program(VORLAN_GZIP gzip)
if(VORLAN_GZIP)
    execute_process(COMMAND "${VORLAN_GZIP}" -9nf "${PROJECT_BINARY_DIR}/packaging/changelog")
    install(FILES "${vorlan_changelog}" DESTINATION ${vorlan_doc} COMPONENT doc)
endif()

set(CPACK_PACKAGE_NAME vorlan)
set(CPACK_PACKAGE_VENDOR "VORLAN")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "VORLAN maintainers <maintainers@vorlan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time pitch shifter plug-in (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION
    "VORLAN shifts the pitch of the audio passing through it by up to twelve
semitones up or down, in steps of a twentieth of a semitone. It can hold the
formants where they were, glide to a new shift and add a slow organic drift.
It reports a constant latency to the host.
This package holds the VST3 and LV2 plug-ins, a standalone application and
vorlan-render, an offline renderer that runs the same processor over audio
files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "vorlan-${PROJECT_VERSION}-Linux")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# One package with every component.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_GENERATOR DEB TGZ)

include(CPack)
