# Tests of the plug-in's own code, linked against the shared plug-in code.
file(GLOB PLUGIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(dorneo_plugin_tests ${PLUGIN_TEST_SOURCES})
target_link_libraries(dorneo_plugin_tests PRIVATE Dorneo GTest::gtest)
gtest_discover_tests(dorneo_plugin_tests DISCOVERY_TIMEOUT 120)

# The built bundles, loaded as hosts load them. These link JUCE's hosting but none of our code.
pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
file(GLOB HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../host/*.cpp)
add_executable(dorneo_host_tests ${HOST_TEST_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/JuceMain.cpp)
# The fake REAPER reads our own declarations of REAPER's interfaces, opens an X window and
# holds Shift down as a user would (XTest).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xtst)
target_include_directories(dorneo_host_tests PRIVATE
    ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK
    ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(dorneo_host_tests PRIVATE dorneo_hostkit PkgConfig::LILV PkgConfig::X11 GTest::gtest ${CMAKE_DL_LIBS})
target_compile_definitions(dorneo_host_tests PRIVATE
    DORNEO_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DORNEO_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DORNEO_LV2_URI="${DORNEO_LV2_URI}")
add_dependencies(dorneo_host_tests Dorneo_VST3 Dorneo_LV2)
gtest_discover_tests(dorneo_host_tests DISCOVERY_TIMEOUT 120)

# The LV2 metadata against the LV2 schemas, as packagers check it (lv2_validate
# from lv2-dev runs sord_validate from sordi).
find_program(DORNEO_SORD_VALIDATE sord_validate)
find_program(DORNEO_LV2_VALIDATE lv2_validate)
if(DORNEO_SORD_VALIDATE AND DORNEO_LV2_VALIDATE)
    add_test(NAME Lv2Bundle.MetadataValidates
        COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/lv2_validate.sh "$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
else()
    message(STATUS "lv2_validate or sord_validate not found: the LV2 metadata is not validated")
endif()

# The bundle's editor in a host window: on the test X server, one window-showing test at a time.
add_executable(dorneo_host_editor_tests ${CMAKE_CURRENT_LIST_DIR}/../host/editor/test_vst3_editor.cpp ${CMAKE_CURRENT_LIST_DIR}/JuceMain.cpp)
target_link_libraries(dorneo_host_editor_tests PRIVATE dorneo_hostkit GTest::gtest X11 ${CMAKE_DL_LIBS})
target_compile_definitions(dorneo_host_editor_tests PRIVATE
    DORNEO_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(dorneo_host_editor_tests Dorneo_VST3)
gtest_discover_tests(dorneo_host_editor_tests DISCOVERY_TIMEOUT 120 PROPERTIES RESOURCE_LOCK x_display)

# The command-line host: bad input gets a one-line error and a non-zero exit.
add_test(NAME DorneoHost.UnknownCommandExitsTwo
    COMMAND sh -c "$<TARGET_FILE:dorneo-host> frob; test $? -eq 2")
add_test(NAME DorneoHost.UnreadableAudioExitsOne
    COMMAND sh -c "echo notaudio > unreadable.wav; $<TARGET_FILE:dorneo-host> render --in unreadable.wav --out out.wav --force; test $? -eq 1"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_test(NAME DorneoHost.RefusesToOverwriteWithoutForce
    COMMAND sh -c "echo keep > existing.wav; $<TARGET_FILE:dorneo-host> render --out existing.wav; test $? -eq 2 && grep -q keep existing.wav"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_test(NAME DorneoHost.RendersThroughTheBundle
    COMMAND $<TARGET_FILE:dorneo-host> render --bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
            --seconds 2 --out rendered.wav --force --set "Routing=Series" --set "B Limiter Ceiling=-1"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(DorneoHost.RendersThroughTheBundle PROPERTIES PASS_REGULAR_EXPRESSION "output: peak -[0-9.]+ dBFS, true peak -(1\\.0|0\\.9)[0-9] dBTP")

# The demo mix the main job renders: written once, never replaced without --force.
add_test(NAME DorneoDemoMix.WritesAndRefusesToOverwrite
    COMMAND sh -c "rm -f demo-mix.wav && $<TARGET_FILE:dorneo-demo-mix> demo-mix.wav --seconds 1 && size=$(wc -c < demo-mix.wav) && test $size -gt 288000 || exit 1; $<TARGET_FILE:dorneo-demo-mix> demo-mix.wav --seconds 2; test $? -eq 2 && test $(wc -c < demo-mix.wav) -eq $size"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
# The check that the plug-in's sources nest no modal loop reads them.
target_compile_definitions(dorneo_plugin_tests PRIVATE DORNEO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")


# The bundle plays in real time with its editor open in a host window: the gain-reduction
# history and the meter strip must move between two screenshots (needs the test X server).
add_test(NAME DorneoEditorRun.HistoryAndMetersMoveWhilePlaying
    COMMAND sh -c "test -z \"$DISPLAY\" || $<TARGET_FILE:dorneo-editor-run> \"$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\" editor-run --seconds 3.5 --shots 1,3 --check"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(DorneoEditorRun.HistoryAndMetersMoveWhilePlaying PROPERTIES RESOURCE_LOCK x_display)
# A user's click on MATCH (bottom right) while it plays through a limiter 12 dB up
# (+6.4 LU without MATCH): 3.5 s later the output's short-term loudness is the input's,
# within 1 LU.
add_test(NAME DorneoEditorRun.MatchClickedLevelsTheOutput
    COMMAND sh -c "test -z \"$DISPLAY\" || $<TARGET_FILE:dorneo-editor-run> \"$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\" editor-run --seconds 4.2 --shots 4 --set \"B Limiter Gain=12\" --click 862,616@0.5 --prefix match --check-match"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(DorneoEditorRun.MatchClickedLevelsTheOutput PROPERTIES RESOURCE_LOCK x_display)
