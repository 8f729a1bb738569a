# suite_add_installation(<Product> <generic name> <comment>)
#
# Install rules for one application, as the component <Product>, laid out under
# the prefix as a system install wants them (scripts/install.sh moves them to the
# per-user folders instead):
#     lib/lv2/<Product>.lv2                       the LV2 bundle
#     lib/vst3/<Product>.vst3                     the VST3 bundle
#     bin/<product>                               the standalone program
#     share/applications/<id>.desktop             its desktop entry (id: the bundle id)
#     share/icons/hicolor/128x128/apps/<id>.png   its icon (packaging/icons, drawn by
#                                                 scripts/art/draw_icons.py)
#     share/vst3/presets/<company>/<Product>      its factory presets for VST3 hosts,
#                                                 when it has some
#     share/metainfo/<id>.metainfo.xml            its AppStream description
#                                                 (packaging/appstream)
#     share/man/man1/<product>.1.gz               its manual page (packaging/man)
# and what an application adds itself (Siltane: share/tindra-audio/siltane).
# The Debian package (packaging/CMakeLists.txt) holds every component.

set(SUITE_LV2_INSTALL_DIR lib/lv2)
set(SUITE_VST3_INSTALL_DIR lib/vst3)
set(SUITE_DESKTOP_INSTALL_DIR share/applications)
set(SUITE_ICON_INSTALL_DIR share/icons/hicolor/128x128/apps)
set(SUITE_VST3_PRESET_INSTALL_DIR "share/vst3/presets/${SUITE_COMPANY_NAME}")

function(suite_add_installation product generic_name comment)
    string(TOLOWER "${product}" product_lower)
    set(desktop_id "example.tindra-audio.${product_lower}")
    set(command "${product_lower}")
    set(desktop_file "${CMAKE_CURRENT_BINARY_DIR}/${desktop_id}.desktop")
    configure_file("${PROJECT_SOURCE_DIR}/packaging/application.desktop.in" "${desktop_file}" @ONLY)

    foreach(format_and_folder IN ITEMS "LV2|${SUITE_LV2_INSTALL_DIR}" "VST3|${SUITE_VST3_INSTALL_DIR}")
        string(REPLACE "|" ";" parts "${format_and_folder}")
        list(GET parts 0 format)
        list(GET parts 1 folder)
        install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:${product}_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${folder}" COMPONENT ${product} USE_SOURCE_PERMISSIONS)
    endforeach()

    install(PROGRAMS "$<TARGET_FILE:${product}_Standalone>"
        DESTINATION bin RENAME "${command}" COMPONENT ${product})
    install(FILES "${desktop_file}" DESTINATION "${SUITE_DESKTOP_INSTALL_DIR}" COMPONENT ${product})
    get_target_property(vst3_presets ${product} SUITE_VST3_PRESETS)
    if(vst3_presets)
        install(DIRECTORY "${vst3_presets}/" DESTINATION "${SUITE_VST3_PRESET_INSTALL_DIR}/${product}"
            COMPONENT ${product})
    endif()
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/appstream/${desktop_id}.metainfo.xml"
        DESTINATION share/metainfo COMPONENT ${product})
    set(man_page "${PROJECT_SOURCE_DIR}/packaging/man/${product_lower}.1")
    set(man_page_gz "${CMAKE_CURRENT_BINARY_DIR}/${product_lower}.1.gz")
    add_custom_command(OUTPUT "${man_page_gz}"
        COMMAND gzip -9n -c "${man_page}" > "${man_page_gz}"
        DEPENDS "${man_page}" VERBATIM)
    add_custom_target(${product}_ManPage ALL DEPENDS "${man_page_gz}")
    install(FILES "${man_page_gz}" DESTINATION share/man/man1 COMPONENT ${product})
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/icons/${product_lower}.png"
        DESTINATION "${SUITE_ICON_INSTALL_DIR}" RENAME "${desktop_id}.png" COMPONENT ${product})
endfunction()
