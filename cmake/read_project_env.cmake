# The project's facts (project.env), as CMake variables of the same names, read the way
# scripts/lib/project_env.sh reads them: NAME=value lines, a value with spaces in double quotes.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../project.env" pixelwell_fact_lines REGEX "^[a-z][a-z0-9_]*=")
foreach(line IN LISTS pixelwell_fact_lines)
    string(REGEX MATCH "^([a-z][a-z0-9_]*)=(.*)$" pixelwell_fact "${line}")
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    if(value MATCHES "^\"(.*)\"$")
        set(value "${CMAKE_MATCH_1}")
    endif()
    set(${name} "${value}")
endforeach()
unset(pixelwell_fact_lines)
unset(pixelwell_fact)
