# Tests of the look, the themes, the help and the editor: every tests/gui/*.cpp in one
# program. Whatever needs a display runs under Xvfb (scripts/dorneo.sh test).
file(GLOB GUI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(dorneo_gui_tests ${GUI_TEST_SOURCES})
find_package(X11 REQUIRED)
target_link_libraries(dorneo_gui_tests PRIVATE Dorneo dorneo_warnings GTest::gtest X11::X11)
# Windows on the one test X server take the focus from each other: one test at a time.
gtest_discover_tests(dorneo_gui_tests DISCOVERY_TIMEOUT 120 PROPERTIES RESOURCE_LOCK x_display)
