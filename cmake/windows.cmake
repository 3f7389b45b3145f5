# The Windows build, from CMakeLists.txt with cmake/mingw-w64-x86_64.cmake: the tests that run
# under Wine (scripts/windows sets it up and runs them), and the programs as they are ported.

# Debian has no mingw build of the workbook libraries.
get_target_property(commands_sources crease_commands SOURCES)
list(REMOVE_ITEM commands_sources src/commands/xlsx_read.cpp src/commands/xlsx_write.cpp)
list(APPEND commands_sources src/commands/xlsx_none.cpp)
set_target_properties(crease_commands PROPERTIES SOURCES "${commands_sources}")

# Not yet ported to the platform's calls: left out of the build.
set_target_properties(crease_data crease_screen crease_input crease_editor crease_commands
    PROPERTIES EXCLUDE_FROM_ALL ON)
add_library(crease_data_io STATIC src/data/io.cpp src/data/platform_win32.cpp)
target_include_directories(crease_data_io PUBLIC src)

if(NOT CREASE_TESTS STREQUAL "OFF")
    # GoogleTest from the sources that Debian's libgtest-dev ships, built for Windows here.
    set(CREASE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${CREASE_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
    # Its code is not held to this project's warnings.
    set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "-w")
    enable_testing()
    include(GoogleTest)
    add_executable(crease_platform_tests tests/windows/platform_test.cpp)
    target_link_libraries(crease_platform_tests PRIVATE crease_data_io GTest::gtest
        GTest::gtest_main)
    gtest_discover_tests(crease_platform_tests DISCOVERY_TIMEOUT 60)
endif()
