# Read by ctest after the program test's cases have been discovered: the cases that start the real pixelwell need
# the CUDA runtime build, so trees without one leave them out by label. Finding none stops ctest, rather than losing
# the label unseen. Before program_test is built there are no cases yet (ctest reports it as not built).
if(NOT DEFINED program_test_TESTS)
    return()
endif()
set(real_runtime_cases "")
foreach(name IN LISTS program_test_TESTS)
    if(name MATCHES "/RealRuntime( |$)")
        set_tests_properties("${name}" PROPERTIES LABELS "x11;real-runtime")
        list(APPEND real_runtime_cases "${name}")
    endif()
endforeach()
if(NOT real_runtime_cases)
    message(FATAL_ERROR "no case of program_test starts the real pixelwell (named .../RealRuntime)")
endif()
