# Which raylib a configure of the project would take, for scripts/setup: cmake [-Draylib_ROOT=...]
# [-Draylib_result=<file>] -P cmake/find_raylib.cmake prints it and exits 0, or says what it looked for, where, and
# what it refused, and exits 1. With raylib_result it also writes what it found there as NAME=value lines: version,
# kind, prefix, library, include_dir.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
find_package(raylib ${raylib_minimum} REQUIRED)
if(raylib_result)
    file(WRITE "${raylib_result}" "version=${raylib_VERSION}\nkind=${raylib_KIND}\nprefix=${raylib_PREFIX}\n"
                                  "library=${raylib_LIBRARY}\ninclude_dir=${raylib_INCLUDE_DIR}\n")
endif()
