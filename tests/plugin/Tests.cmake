# Tests of the plug-in's own code, linked against the shared plug-in code.
file(GLOB PLUGIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(dorneo_plugin_tests ${PLUGIN_TEST_SOURCES})
target_link_libraries(dorneo_plugin_tests PRIVATE Dorneo GTest::gtest)
gtest_discover_tests(dorneo_plugin_tests DISCOVERY_TIMEOUT 120)

# The built bundles, loaded as hosts load them. These link JUCE's hosting but none of our code.
pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
file(GLOB HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../host/*.cpp)
add_executable(dorneo_host_tests ${HOST_TEST_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/JuceMain.cpp)
target_include_directories(dorneo_host_tests PRIVATE
    ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
target_link_libraries(dorneo_host_tests PRIVATE dorneo_hostkit PkgConfig::LILV GTest::gtest ${CMAKE_DL_LIBS})
target_compile_definitions(dorneo_host_tests PRIVATE
    DORNEO_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DORNEO_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DORNEO_LV2_URI="${DORNEO_LV2_URI}")
add_dependencies(dorneo_host_tests Dorneo_VST3 Dorneo_LV2)
gtest_discover_tests(dorneo_host_tests DISCOVERY_TIMEOUT 120)
