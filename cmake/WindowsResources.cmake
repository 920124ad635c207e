# The resources every Windows program of the updater carries: a version resource from the project's
# version, the program's icon and a manifest (asInvoker, per-monitor DPI awareness, common controls
# 6, the supported Windows versions). Nothing happens on other systems.
#   neb_windows_resources(<target> "<file description>")
if(WIN32)
    enable_language(RC)
    # The icon, made from the bootstrap icon on the build machine (ImageMagick renders the SVG).
    find_program(NEB_CONVERT convert REQUIRED)
    set(NEB_ICON_FILE ${CMAKE_BINARY_DIR}/neb-updater.ico)
    add_custom_command(
        OUTPUT ${NEB_ICON_FILE}
        COMMAND ${NEB_CONVERT} -background none -density 384 ${NEB_ICON_DIR}/cloud-arrow-down.svg
                -define icon:auto-resize=256,64,48,32,24,16 ${NEB_ICON_FILE}
        DEPENDS ${NEB_ICON_DIR}/cloud-arrow-down.svg
        COMMENT "Making the programs' icon"
        VERBATIM)
    add_custom_target(neb_icon DEPENDS ${NEB_ICON_FILE})
endif()

function(neb_windows_resources target description)
    if(NOT WIN32)
        return()
    endif()
    set(NEB_ICON_FILE ${CMAKE_BINARY_DIR}/neb-updater.ico)
    set(NEB_RES_NAME ${target})
    set(NEB_RES_DESCRIPTION "${description}")
    set(NEB_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/src/windows/manifest.xml.in ${NEB_MANIFEST_FILE} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/src/windows/resources.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc
                   @ONLY)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
                                OBJECT_DEPENDS "${NEB_ICON_FILE};${NEB_MANIFEST_FILE}")
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    add_dependencies(${target} neb_icon)
endfunction()
