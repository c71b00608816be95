# What the tests expect of pixelwell's window and of its two failures the launcher acts on
# (tests/helpers/include/expected/program.h), for what else states them: the package's texts, the menu entry, the
# manual page, the launcher, the shell tests and the fresh-machine drivers. One reader, so
# that the header stays the one statement of it.
#   include(cmake/read_expected.cmake)   sets expected_window_title, expected_width, expected_height,
#                                        expected_no_device_message and expected_no_launch_message
#   cmake -P cmake/read_expected.cmake   prints them, one NAME=value a line
# A value that cannot be read stops CMake, naming it: nothing is configured with an empty title.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../tests/helpers/include/expected/program.h" pixelwell_expected_header)
foreach(pixelwell_expected_name IN ITEMS window_title width height no_device_message no_launch_message)
    if(pixelwell_expected_header MATCHES
       "[ \t\n*]${pixelwell_expected_name}[ \t\n]*=[ \t\n]*(\"([^\"\n]*)\"|([0-9]+))[ \t\n]*;")
        set(expected_${pixelwell_expected_name} "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
    else()
        message(FATAL_ERROR "tests/helpers/include/expected/program.h states no ${pixelwell_expected_name}")
    endif()
    if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo
                        "${pixelwell_expected_name}=${expected_${pixelwell_expected_name}}")
    endif()
endforeach()
unset(pixelwell_expected_header)
unset(pixelwell_expected_name)
