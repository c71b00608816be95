# pixelwell_add_bats(<name> LABELS <label>... [TIMEOUT <s>] [FIRST <case>] [VALUES <NAME>=<value>...]) registers every
# @test case of <name>.bats, in the current source folder, as the ctest test "<name>: <case>". The values (generator
# expressions allowed) reach the cases in a file of NAME='value' lines; a list among them is given with commas.
# tests/helpers/bats_case runs one case and reports a skipped one with the status skip_status. FIRST names a case that
# makes what the others read (a ctest fixture): ctest runs it before any of them, also where it selects one alone, and
# the others are not run where it fails; they find PIXELWELL_BATS_FIRST_RAN=1 in their environment.
find_program(BATS bats)
set(pixelwell_bats_case ${CMAKE_CURRENT_LIST_DIR}/bats_case)

function(pixelwell_add_bats name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;FIRST" "LABELS;VALUES")
    set(file ${CMAKE_CURRENT_SOURCE_DIR}/${name}.bats)
    set(values ${CMAKE_CURRENT_BINARY_DIR}/${name}.values)
    set(content "")
    foreach(value IN LISTS arg_VALUES)
        string(REGEX REPLACE "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" "\\1='\\2'\n" line "${value}")
        string(APPEND content "${line}")
    endforeach()
    file(GENERATE OUTPUT ${values} CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    # Every line that bats takes for a case is one here, or the configure stops: a case that bats runs and ctest
    # does not list would fail unseen. bats itself counts them too, where it is found.
    file(STRINGS ${file} lines ENCODING UTF-8 REGEX "^[ \t]*@test([ \t]|$)")
    set(cases "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^[ \t]*@test[ \t]+\"([^\"$`\\;]+)\"[ \t]+{[ \t]*$")
            message(FATAL_ERROR "${file}: a case that cannot be registered, since its line is not "
                                "@test \"<name>\" { (a name in double quotes, without $, `, \\ or ;): ${line}")
        endif()
        list(APPEND cases "${CMAKE_MATCH_1}")
    endforeach()
    if(NOT cases)
        message(FATAL_ERROR "${file} has no @test cases")
    endif()
    if(arg_FIRST AND NOT arg_FIRST IN_LIST cases)
        message(FATAL_ERROR "${file} has no case \"${arg_FIRST}\" for FIRST")
    endif()
    list(LENGTH cases registered)
    if(BATS)
        execute_process(COMMAND ${BATS} --count ${file} OUTPUT_VARIABLE counted OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0 OR NOT counted EQUAL registered)
            message(FATAL_ERROR "${file}: bats counts '${counted}' cases (status ${status}), "
                                "${registered} are registered")
        endif()
    endif()
    foreach(case IN LISTS cases)
        add_test(NAME "${name}: ${case}" COMMAND ${pixelwell_bats_case} "${BATS}" ${file} "${case}")
        set_tests_properties("${name}: ${case}" PROPERTIES LABELS "${arg_LABELS}" SKIP_RETURN_CODE ${skip_status}
                             ENVIRONMENT "PIXELWELL_TEST_VALUES=${values}")
        if(arg_TIMEOUT)
            set_tests_properties("${name}: ${case}" PROPERTIES TIMEOUT ${arg_TIMEOUT})
        endif()
        if(arg_FIRST AND case STREQUAL arg_FIRST)
            set_tests_properties("${name}: ${case}" PROPERTIES FIXTURES_SETUP "${name}_first")
        elseif(arg_FIRST)
            set_tests_properties("${name}: ${case}" PROPERTIES FIXTURES_REQUIRED "${name}_first"
                                 ENVIRONMENT "PIXELWELL_TEST_VALUES=${values};PIXELWELL_BATS_FIRST_RAN=1")
        endif()
    endforeach()
endfunction()
