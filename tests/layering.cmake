# Checks the includes of the tree at ROOT against the layering, and fails naming each one that
# breaks it:
#   editor -> screen, input -> data, console   (input may also use screen; sample uses data;
#   commands, beside the editor, use data and console; main uses data for the platform's calls)
# Each subsystem of src/ includes only its own headers and those of the subsystems it may use,
# always by "subsystem/file.h"; and only the terminal's job files include curses: those of the
# crease_terminal library, src/console/terminal_*.cpp and src/console/terminfo.cpp (their
# shared header, terminal_internal.h, included by jobs that need no curses, does not).
# Run as: cmake -DROOT=<tree> -P layering.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT ROOT)
    message(FATAL_ERROR "give the tree to check with -DROOT=<directory>")
endif()

set(uses_data data)
set(uses_console console)
set(uses_screen screen data console)
set(uses_input input screen data console)
set(uses_editor editor screen input data console)
set(uses_sample sample data)
set(uses_commands commands data console)
set(uses_main editor console commands data)
set(subsystems data console screen input editor sample commands)

set(broken 0)
macro(report text)
    message(STATUS "layering: ${text}")
    math(EXPR broken "${broken} + 1")
endmacro()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
    ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
    ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)
list(SORT sources)
foreach(source IN LISTS sources)
    # Which subsystem the file is in: the folder under src/, or "main" for src/main.cpp; none
    # for the tests and benchmarks, which may include anything but curses.
    set(subsystem "")
    if(source MATCHES "^src/([^/]+)/")
        set(subsystem ${CMAKE_MATCH_1})
        if(NOT subsystem IN_LIST subsystems)
            report("${source} is in src/${subsystem}, which has no place in the layering")
            continue()
        endif()
    elseif(source MATCHES "^src/")
        set(subsystem main)
    endif()

    file(STRINGS ${ROOT}/${source} lines)
    set(line_number 0)
    foreach(line IN LISTS lines)
        math(EXPR line_number "${line_number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
            continue()
        endif()
        set(quote "${CMAKE_MATCH_1}")
        set(header "${CMAKE_MATCH_2}")
        set(where "${source}:${line_number}")
        if(header MATCHES "curses" OR header STREQUAL "term.h")
            if(NOT source MATCHES "^src/console/(terminal_[a-z_]+|terminfo)\\.cpp$")
                report("${where} includes curses (<${header}>), which only the terminal's files may")
            endif()
            continue()
        endif()
        if(NOT subsystem OR quote STREQUAL "<")
            continue()
        endif()
        if(NOT header MATCHES "^([^/]+)/" OR NOT CMAKE_MATCH_1 IN_LIST subsystems)
            report("${where} includes \"${header}\", not by subsystem/file.h")
        elseif(NOT CMAKE_MATCH_1 IN_LIST uses_${subsystem})
            report("${where} includes ${header}: ${subsystem} may use only ${uses_${subsystem}}")
        endif()
    endforeach()
endforeach()

list(LENGTH sources checked)
if(broken GREATER 0)
    message(FATAL_ERROR "${broken} include(s) break the layering, in ${checked} files")
endif()
message(STATUS "layering: ${checked} files keep to it")
