# The project's facts (project.env), as CMake variables of the same names, read the way
# scripts/lib/project_env.sh reads them: NAME=value lines, a value with spaces in double quotes.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../project.env" pixelwell_fact_lines REGEX "^[a-z][a-z0-9_]*=")
foreach(pixelwell_fact_line IN LISTS pixelwell_fact_lines)
    string(REGEX MATCH "^([a-z][a-z0-9_]*)=(.*)$" pixelwell_fact "${pixelwell_fact_line}")
    set(pixelwell_fact_name "${CMAKE_MATCH_1}")
    set(pixelwell_fact_value "${CMAKE_MATCH_2}")
    if(pixelwell_fact_value MATCHES "^\"(.*)\"$")
        set(pixelwell_fact_value "${CMAKE_MATCH_1}")
    endif()
    set(${pixelwell_fact_name} "${pixelwell_fact_value}")
endforeach()
# A change of the facts configures the tree again at its next build.
if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/../project.env")
endif()
# Nothing of the reading is left set beside the facts.
foreach(pixelwell_fact_variable IN ITEMS lines line name value)
    unset(pixelwell_fact_${pixelwell_fact_variable})
endforeach()
unset(pixelwell_fact)
unset(pixelwell_fact_variable)
