# The plug-in and everything built on JUCE.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# JUCE's modules, compiled once and shared by the plug-in, the tests and the tools.
add_library(dorneo_juce STATIC)
target_link_libraries(dorneo_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(dorneo_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=1
    INTERFACE
        $<TARGET_PROPERTY:dorneo_juce,COMPILE_DEFINITIONS>)
# System includes: our warnings are for our code, not for JUCE's headers.
target_include_directories(dorneo_juce SYSTEM
    INTERFACE $<TARGET_PROPERTY:dorneo_juce,INCLUDE_DIRECTORIES>)
set_target_properties(dorneo_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# The LV2 URI names the plug-in in every saved session: it never changes.
set(DORNEO_LV2_URI "https://vendrastolio.com/plugins/dorneo")

include(${CMAKE_CURRENT_LIST_DIR}/PatchedPluginClient.cmake)

juce_add_plugin(Dorneo
    PRODUCT_NAME "Dorneo"
    COMPANY_NAME "Vendrastolio"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Vdst
    PLUGIN_CODE Dorn
    FORMATS VST3 LV2
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    LV2URI "${DORNEO_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

# JUCE's Turtle files, corrected after its helper writes them so that the bundle passes
# lv2_validate; an edited correction relinks the bundle and runs again.
add_custom_command(TARGET Dorneo_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=$<TARGET_FILE_DIR:Dorneo_LV2> -P ${CMAKE_CURRENT_LIST_DIR}/Lv2Metadata.cmake
    VERBATIM)
set_property(TARGET Dorneo_LV2 APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Lv2Metadata.cmake)

# Debian's JUCE 7.0.5 lets a default in its settings check shadow the LV2URI above,
# so the manifest would name the plug-in by its bare product name.
target_compile_definitions(Dorneo PUBLIC JucePlugin_LV2URI="${DORNEO_LV2_URI}")

file(GLOB_RECURSE DORNEO_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/processor/*.cpp
    ${PROJECT_SOURCE_DIR}/src/state/*.cpp
    ${PROJECT_SOURCE_DIR}/src/editor/*.cpp
    ${PROJECT_SOURCE_DIR}/src/look/*.cpp
    ${PROJECT_SOURCE_DIR}/src/host/*.cpp)
target_sources(Dorneo PRIVATE ${DORNEO_SOURCES})
target_include_directories(Dorneo PUBLIC ${PROJECT_SOURCE_DIR}/src)
# The VST3 interface declarations, for REAPER's extension of them (src/host/).
target_include_directories(Dorneo SYSTEM PUBLIC ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
# No VST2 ancestor to stand in for; the class IDs come from the manufacturer and plug-in codes.
target_compile_definitions(Dorneo PUBLIC JUCE_VST3_CAN_REPLACE_VST2=0)
# The two emblems, as BinaryData::emblema_pequeno_svg and emblema_principal_svg.
juce_add_binary_data(DorneoEmblems
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
        ${PROJECT_SOURCE_DIR}/resources/emblema_pequeno.svg
        ${PROJECT_SOURCE_DIR}/resources/emblema_principal.svg)
set_target_properties(DorneoEmblems PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
# JUCE's rule depends only on the list of files, so an edited emblem would not be rebuilt.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/juce_binarydata_DorneoEmblems/JuceLibraryCode/BinaryData1.cpp APPEND
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/emblema_pequeno.svg ${PROJECT_SOURCE_DIR}/resources/emblema_principal.svg)
target_link_libraries(Dorneo
    PUBLIC dorneo_juce dorneo_dsp
    PRIVATE dorneo_warnings DorneoEmblems)

add_subdirectory(${PROJECT_SOURCE_DIR}/tools ${PROJECT_BINARY_DIR}/tools)
include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
