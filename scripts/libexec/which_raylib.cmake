# Which raylib a configure of the project would take, for scripts/setup: cmake [-Draylib_ROOT=...]
# [-Draylib_result=<file>] -P scripts/libexec/which_raylib.cmake prints it and exits 0, or says what it looked for,
# where, and what it refused, and exits 1. With raylib_result it also writes what it found there as NAME=value lines: version,
# kind, prefix, library, include_dir.
cmake_minimum_required(VERSION 3.25)

get_filename_component(pixelwell_cmake_dir "${CMAKE_CURRENT_LIST_DIR}/../../cmake" ABSOLUTE)
include(${pixelwell_cmake_dir}/read_project_env.cmake)
list(APPEND CMAKE_MODULE_PATH ${pixelwell_cmake_dir})
find_package(raylib ${raylib_minimum} REQUIRED)
if(raylib_result)
    file(WRITE "${raylib_result}" "version=${raylib_VERSION}\nkind=${raylib_KIND}\nprefix=${raylib_PREFIX}\n"
                                  "library=${raylib_LIBRARY}\ninclude_dir=${raylib_INCLUDE_DIR}\n")
endif()
