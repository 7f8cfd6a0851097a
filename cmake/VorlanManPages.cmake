# Manual pages for the programs the package installs, gzipped as Debian keeps them, into
# <build>/man and installed to share/man/man1. The tools' pages are made from their own --help
# at build time (help2man), so they say what the programs say; the Standalone has no --help (it
# opens a window), so its page is written once (packaging/VORLAN.1). Built by `cmake --build`
# (target vorlan_manpages) whenever help2man is installed (scripts/setup.sh installs it).

find_program(VORLAN_HELP2MAN help2man)
find_program(VORLAN_GZIP gzip)
if(NOT VORLAN_HELP2MAN OR NOT VORLAN_GZIP)
    message(STATUS "help2man or gzip not found: no manual pages")
    return()
endif()

set(vorlan_man_dir "${PROJECT_BINARY_DIR}/man")
set(vorlan_man_pages)

# name: the program's target; summary: the NAME line's description.
function(vorlan_tool_man_page name summary)
    if(NOT TARGET ${name})
        return()
    endif()
    set(page "${vorlan_man_dir}/${name}.1")
    add_custom_command(
        OUTPUT "${page}.gz"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${vorlan_man_dir}"
        COMMAND "${VORLAN_HELP2MAN}" --no-info --no-discard-stderr --section=1
                --version-string=${PROJECT_VERSION} --name=${summary}
                --output=${page} $<TARGET_FILE:${name}>
        COMMAND "${VORLAN_GZIP}" -9nf "${page}"
        DEPENDS ${name}
        COMMENT "Manual page of ${name}"
        VERBATIM)
    set(vorlan_man_pages ${vorlan_man_pages} "${page}.gz" PARENT_SCOPE)
endfunction()

vorlan_tool_man_page(vorlan-render "render audio files through the VORLAN pitch shifter")
vorlan_tool_man_page(vorlan-snapshot "draw the VORLAN editor into a PNG file")
vorlan_tool_man_page(vorlan-hostcheck "check a built VORLAN plug-in as a host sees it")
vorlan_tool_man_page(vorlan-hoststress "run a built VORLAN plug-in through a host's hard cases")

if(TARGET VORLAN_Standalone)
    set(page "${vorlan_man_dir}/VORLAN.1")
    add_custom_command(
        OUTPUT "${page}.gz"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${vorlan_man_dir}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/packaging/VORLAN.1" "${page}"
        COMMAND "${VORLAN_GZIP}" -9nf "${page}"
        DEPENDS "${PROJECT_SOURCE_DIR}/packaging/VORLAN.1"
        COMMENT "Manual page of VORLAN"
        VERBATIM)
    list(APPEND vorlan_man_pages "${page}.gz")
endif()

add_custom_target(vorlan_manpages ALL DEPENDS ${vorlan_man_pages})
# A page whose program was not built is skipped, as the program is.
install(FILES ${vorlan_man_pages} DESTINATION share/man/man1 COMPONENT doc OPTIONAL)
