# The host stress suite: the built bundle under what a demanding host does. ctest runs the
# quick size; scripts/dorneo.sh stress runs the long one (README).
add_executable(dorneo_stress_tests
    ${CMAKE_CURRENT_LIST_DIR}/StressMain.cpp ${CMAKE_CURRENT_LIST_DIR}/StressKit.cpp ${CMAKE_CURRENT_LIST_DIR}/StressLedger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_stress_audio.cpp ${CMAKE_CURRENT_LIST_DIR}/test_stress_threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_stress_editor.cpp ${CMAKE_CURRENT_LIST_DIR}/../host/FakeXWindow.cpp)
# Allocations on the audio thread are counted by taking over malloc, which a sanitizer
# build leaves to the sanitizer.
if(DORNEO_SANITIZE OR DORNEO_TSAN)
    target_sources(dorneo_stress_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AllocationCountNone.cpp)
else()
    target_sources(dorneo_stress_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AllocationCount.cpp)
endif()
target_include_directories(dorneo_stress_tests PRIVATE
    ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK
    ${CMAKE_CURRENT_LIST_DIR}/../host)
target_link_libraries(dorneo_stress_tests PRIVATE dorneo_hostkit PkgConfig::X11 GTest::gtest ${CMAKE_DL_LIBS})
target_compile_definitions(dorneo_stress_tests PRIVATE
    DORNEO_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(dorneo_stress_tests Dorneo_VST3)

# The quick size: the audio and thread cases beside the other tests, the editor cases on
# the test X server one at a time.
add_test(NAME Stress.AudioThreadsAndLifecycle
    COMMAND dorneo_stress_tests --gtest_filter=StressAudio.*:StressThreads.*:StressLifecycle.*)
add_test(NAME Stress.Editor COMMAND dorneo_stress_tests --gtest_filter=StressEditor.*)
set_tests_properties(Stress.Editor PROPERTIES RESOURCE_LOCK x_display)
