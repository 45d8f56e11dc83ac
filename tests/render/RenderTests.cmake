# End-to-end tests of dorneo-render and of dorneo-host's command line: the tools run as
# child processes on files written here, and its output and report are checked against libsndfile, libebur128 and the
# 32x true-peak reference.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
find_package(nlohmann_json 3 CONFIG REQUIRED)

file(GLOB RENDER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(dorneo_render_tests ${RENDER_TEST_SOURCES})
target_link_libraries(dorneo_render_tests PRIVATE
    Dorneo dorneo_soundfile PkgConfig::SNDFILE PkgConfig::EBUR128 nlohmann_json::nlohmann_json GTest::gtest dorneo_warnings)
target_compile_definitions(dorneo_render_tests PRIVATE DORNEO_RENDER="$<TARGET_FILE:dorneo-render>"
    DORNEO_HOST="$<TARGET_FILE:dorneo-host>"
    DORNEO_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Dorneo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(dorneo_render_tests dorneo-render dorneo-host Dorneo_VST3)
gtest_discover_tests(dorneo_render_tests DISCOVERY_TIMEOUT 120)

# The bash completion the package installs, against the tool it completes.
add_test(NAME DorneoRender.BashCompletion
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/bash_completion_test.sh
            ${PROJECT_SOURCE_DIR}/packaging/dorneo-render.bash-completion $<TARGET_FILE:dorneo-render>)
