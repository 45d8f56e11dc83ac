# Editor tests: they need an X server (run under xvfb-run, see scripts/dorneo.sh).
file(GLOB GUI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(dorneo_gui_tests ${GUI_TEST_SOURCES})
target_link_libraries(dorneo_gui_tests PRIVATE Dorneo GTest::gtest X11)
gtest_discover_tests(dorneo_gui_tests DISCOVERY_TIMEOUT 120)
