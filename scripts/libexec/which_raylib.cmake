# Which raylib a configure of the project would take, for scripts/setup: cmake [-Draylib_ROOT=...]
# [-Draylib_result=<file>] -P scripts/libexec/which_raylib.cmake says it and exits 0, or says what it refused and
# exits 1. With raylib_result, it writes the prefix it found there.
cmake_minimum_required(VERSION 3.25)

get_filename_component(pixelwell_cmake_dir "${CMAKE_CURRENT_LIST_DIR}/../../cmake" ABSOLUTE)
include(${pixelwell_cmake_dir}/read_project_env.cmake)
list(APPEND CMAKE_MODULE_PATH ${pixelwell_cmake_dir})
# A script has no compiler to name the system's multiarch library folder, as a configure's does: the C compiler says.
execute_process(COMMAND cc -print-multiarch OUTPUT_VARIABLE CMAKE_LIBRARY_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
find_package(raylib ${raylib_minimum} REQUIRED)
message(STATUS "raylib ${raylib_VERSION} in ${raylib_PREFIX}")
if(raylib_result)
    file(WRITE "${raylib_result}" "${raylib_PREFIX}\n")
endif()
