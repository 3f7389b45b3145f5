# The Windows build, from CMakeLists.txt with cmake/mingw-w64-x86_64.cmake: the tests that run
# under Wine (scripts/windows sets it up and runs them), and the programs as they are ported.

# Debian has no mingw build of the workbook libraries.
get_target_property(commands_sources crease_commands SOURCES)
list(REMOVE_ITEM commands_sources src/commands/xlsx_read.cpp src/commands/xlsx_write.cpp)
list(APPEND commands_sources src/commands/xlsx_none.cpp)
set_target_properties(crease_commands PROPERTIES SOURCES "${commands_sources}")


# The console behind the screen model, as crease_terminal is on POSIX.
add_library(crease_terminal OBJECT src/console/terminal_win32.cpp)
target_link_libraries(crease_terminal PUBLIC crease_console)

add_executable(crease src/main.cpp)
target_link_libraries(crease PRIVATE crease_terminal crease_commands crease_editor)
target_compile_definitions(crease PRIVATE CREASE_VERSION="${PROJECT_VERSION}")

add_executable(crease-sample src/sample/crease_sample.cpp)
target_link_libraries(crease-sample PRIVATE crease_data)
target_compile_definitions(crease-sample PRIVATE CREASE_VERSION="${PROJECT_VERSION}")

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
    target_link_libraries(crease_platform_tests PRIVATE crease_data GTest::gtest
        GTest::gtest_main)
    gtest_discover_tests(crease_platform_tests DISCOVERY_TIMEOUT 60)
    add_executable(crease_journal_crash_tests tests/windows/journal_crash_test.cpp)
    target_link_libraries(crease_journal_crash_tests PRIVATE crease_data GTest::gtest)
    gtest_discover_tests(crease_journal_crash_tests DISCOVERY_TIMEOUT 60)

    # The programs against the Linux build's (scripts/windows makes one) on the same game: the
    # commands, and an editor session in tmux.
    set(CREASE_LINUX_BUILD "" CACHE PATH "A Linux build of crease and crease-sample to compare with")
    if(CREASE_LINUX_BUILD)
        find_package(Python3 REQUIRED COMPONENTS Interpreter)
        foreach(name IN ITEMS CommandsAsOnLinux EditorSessionAsOnLinux)
            if(name STREQUAL "CommandsAsOnLinux")
                set(script same_as_linux.py)
            else()
                set(script editor_session.py)
            endif()
            add_test(NAME Windows.${name}
                COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/windows/${script}
                    ${CREASE_LINUX_BUILD} ${CMAKE_BINARY_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
            set_tests_properties(Windows.${name} PROPERTIES TIMEOUT 300)
        endforeach()
    endif()
endif()
