# Installing: `cmake --install build` for the current user, `cmake --install build --prefix DIR`
# for everyone (DIR = /usr/local, say, run as root).
#
# The prefix decides where the plug-ins go, when installing: a prefix named .local (~/.local, the
# default prefix of a new build folder) belongs to a home folder, so the VST3 and LV2 bundles go to
# ~/.vst3 and ~/.lv2 beside it, where Linux hosts look in a home folder; any other prefix puts them
# in <prefix>/lib/vst3 and <prefix>/lib/lv2, where they look system-wide. The Standalone and the
# tools go to <prefix>/bin either way.
#
# On macOS the bundles go where hosts there look: ~/Library/Audio/Plug-Ins/{Components,VST3,LV2}
# for a prefix named .local, <prefix>/Library/Audio/Plug-Ins/... for any other (a prefix of / is
# the system-wide /Library). The Audio Unit is the component au.
#
# `cmake --install build --strip` (and the package) strips the bundles' binaries like the programs.
#
# Components: vst3, lv2, au (macOS), standalone, tools (`--component NAME` installs one). A part that was not
# built (the Standalone after building only the tests, say) is skipped with a note, so installing
# whatever was built never fails.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix (~/.local installs for the current user)" FORCE)
endif()

# A bundle (a folder, installed when `binary` inside it was built) into lib/<component> under the
# prefix, or into <home>/<home_folder> when the prefix is <home>/.local; on macOS into
# Library/Audio/Plug-Ins/<mac_folder> under the prefix or the home. Decided at install time.
function(vorlan_install_bundle component bundle binary home_folder mac_folder)
    if(APPLE)
        set(system_folder "Library/Audio/Plug-Ins/${mac_folder}")
        set(home_folder "Library/Audio/Plug-Ins/${mac_folder}")
    else()
        set(system_folder "lib/${component}")
    endif()
    install(CODE "
        get_filename_component(vorlan_bundle \"${bundle}\" ABSOLUTE)
        get_filename_component(vorlan_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
        get_filename_component(vorlan_prefix_name \"\${vorlan_prefix}\" NAME)
        if(vorlan_prefix_name STREQUAL \".local\")
            get_filename_component(vorlan_home \"\${vorlan_prefix}\" DIRECTORY)
            set(vorlan_destination \"\${vorlan_home}/${home_folder}\")
        else()
            set(vorlan_destination \"\${vorlan_prefix}/${system_folder}\")
        endif()
        if(EXISTS \"${binary}\")
            file(INSTALL DESTINATION \"\${vorlan_destination}\" TYPE DIRECTORY FILES \"\${vorlan_bundle}\" USE_SOURCE_PERMISSIONS)
            if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
                get_filename_component(vorlan_bundle_name \"\${vorlan_bundle}\" NAME)
                file(GLOB_RECURSE vorlan_objects \"\$ENV{DESTDIR}\${vorlan_destination}/\${vorlan_bundle_name}/*.so\")
                foreach(vorlan_object IN LISTS vorlan_objects)
                    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${vorlan_object}\")
                endforeach()
            endif()
        else()
            message(STATUS \"Not built, so not installed: \${vorlan_bundle}\")
        endif()"
        COMPONENT ${component})
endfunction()

vorlan_install_bundle(vst3 "$<TARGET_FILE_DIR:VORLAN_VST3>/../../../VORLAN.vst3" "$<TARGET_FILE:VORLAN_VST3>" .vst3 VST3)
vorlan_install_bundle(lv2 "$<TARGET_FILE_DIR:VORLAN_LV2>" "$<TARGET_FILE:VORLAN_LV2>" .lv2 LV2)
if(TARGET VORLAN_AU)
    vorlan_install_bundle(au "$<TARGET_FILE_DIR:VORLAN_AU>/../../../VORLAN.component" "$<TARGET_FILE:VORLAN_AU>" "" Components)
endif()

if(TARGET VORLAN_Standalone)
    install(TARGETS VORLAN_Standalone RUNTIME DESTINATION bin COMPONENT standalone OPTIONAL)
endif()

foreach(tool vorlan-render vorlan-snapshot vorlan-hostcheck vorlan-hoststress)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION bin COMPONENT tools OPTIONAL)
    endif()
endforeach()
