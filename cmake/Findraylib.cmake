# Findraylib: raylib however it was installed: with raylib's CMake, with a pkg-config file, or by raylib's Makefile
# (libraylib.so and raylib.h under a prefix).
#
#   find_package(raylib 4.5 REQUIRED)   with this folder in CMAKE_MODULE_PATH
#
# raylib.h is looked for by find_path in CMake's order (raylib_ROOT, then CMAKE_PREFIX_PATH, each as a variable and in
# the environment), then where a raylib.pc says (a hint), then in /usr/local, /usr and the raylibs scripts/setup built
# (the prefixes raylib45_dir and raylib_dir name, where the project's facts are read); / and the install prefix are
# not searched. A raylib.h is taken only with the version asked for and a libraylib.so under its prefix (lib, lib64,
# lib/<multiarch>, or its raylib.pc's libdir); any other is refused, said so, and the search goes on. The version is
# read from raylib.h: raylib 4.5's own CMake and pkg-config files say 4.2.0, so its package file is not run.
#
# Defines raylib::raylib, which carries the OpenGL and X11 client libraries raylib's shared library leaves to the
# program, as raylib links its own examples (the caller's OpenGL_GL_PREFERENCE holds). Sets raylib_FOUND,
# raylib_VERSION, raylib_PREFIX, raylib_INCLUDE_DIRS and raylib_LIBRARIES, and the advanced cache entries
# raylib_INCLUDE_DIR and raylib_LIBRARY.

# A raylib_ROOT that names no folder is a slip: the search would quietly take another raylib.
file(TO_CMAKE_PATH "$ENV{raylib_ROOT}" _raylib_env_root)
foreach(_raylib_root IN LISTS raylib_ROOT _raylib_env_root)
    if(NOT IS_DIRECTORY "${_raylib_root}")
        message(FATAL_ERROR "raylib_ROOT names ${_raylib_root}, which is no folder. Point the build at a raylib "
                            "${raylib_FIND_VERSION} or later with -Draylib_ROOT=<prefix> of one that is there.")
    endif()
endforeach()

# What a raylib.pc says, asked afresh each time (the folders named may differ from the last configure's), in
# raylib_ROOT's pkgconfig folders too.
set(_raylib_pc_prefix "")
set(_raylib_pc_includedir "")
set(_raylib_pc_libdir "")
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    function(_raylib_pc_variable name)
        list(PREPEND CMAKE_PREFIX_PATH ${raylib_ROOT} ${_raylib_env_root})
        pkg_get_variable(value raylib ${name})
        set(_raylib_pc_${name} "${value}" PARENT_SCOPE)
    endfunction()
    foreach(_raylib_name IN ITEMS prefix includedir libdir)
        _raylib_pc_variable(${_raylib_name})
    endforeach()
endif()

# _raylib_prefix_of(<raylib.h's folder> <variable>): the folder above include/, or the prefix of the raylib.pc naming it.
function(_raylib_prefix_of include_dir out)
    get_filename_component(prefix "${include_dir}" DIRECTORY)
    if(include_dir STREQUAL _raylib_pc_includedir)
        set(prefix "${_raylib_pc_prefix}")
    endif()
    set(${out} "${prefix}" PARENT_SCOPE)
endfunction()

# _raylib_library_of(<prefix> <variable>): its libraylib.so, or empty.
function(_raylib_library_of prefix out)
    set(places "${prefix}/lib/${CMAKE_LIBRARY_ARCHITECTURE}" "${prefix}/lib" "${prefix}/lib64")
    if(prefix STREQUAL _raylib_pc_prefix)
        list(PREPEND places "${_raylib_pc_libdir}")
    endif()
    # find_library does not search where its variable is set already, and a function sees its caller's: the name is
    # the module's own, so that a project's "library" is not taken for the one found.
    find_library(_raylib_library NAMES libraylib.so PATHS ${places} NO_DEFAULT_PATH NO_CACHE)
    set(${out} "${_raylib_library}" PARENT_SCOPE)
endfunction()

# _raylib_version_of(<raylib.h's folder> <variable>): its RAYLIB_VERSION_MAJOR.MINOR; empty in a raylib before 4.5.
function(_raylib_version_of include_dir out)
    file(STRINGS "${include_dir}/raylib.h" defines REGEX "#[ \t]*define[ \t]+RAYLIB_VERSION_(MAJOR|MINOR)[ \t]")
    set(version "")
    if("${defines}" MATCHES "MAJOR[ \t]+([0-9]+)[^;]*;.*MINOR[ \t]+([0-9]+)")
        set(version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
    endif()
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

function(_raylib_fits result include_dir)
    string(REGEX REPLACE "(.)/$" "\\1" include_dir "${include_dir}")
    _raylib_version_of("${include_dir}" version)
    _raylib_prefix_of("${include_dir}" prefix)
    _raylib_library_of("${prefix}" library)
    if(version STREQUAL "")
        set(why "has no RAYLIB_VERSION_MAJOR/MINOR: a raylib older than 4.5")
    elseif(raylib_FIND_VERSION AND version VERSION_LESS raylib_FIND_VERSION)
        set(why "says ${version}, older than ${raylib_FIND_VERSION}")
    elseif(NOT library)
        set(why "says ${version}, but ${prefix} has no libraylib.so")
    else()
        return()
    endif()
    if(NOT raylib_FIND_QUIETLY)
        message(STATUS "raylib refused: ${include_dir}/raylib.h ${why}")
    endif()
    set(${result} FALSE PARENT_SCOPE)
endfunction()

# A reconfigure searches again, as a new tree would: the raylib found before may have gone or changed, or other
# places be named now. Only a raylib_INCLUDE_DIR given by hand is kept.
if(raylib_INCLUDE_DIR STREQUAL "$CACHE{_raylib_found}")
    unset(raylib_INCLUDE_DIR CACHE)
endif()
unset(raylib_LIBRARY CACHE)
set(_raylib_paths /usr/local/include /usr/include)
foreach(_raylib_fact IN ITEMS raylib45_dir raylib_dir)
    if(DEFINED ${_raylib_fact})
        list(APPEND _raylib_paths "${CMAKE_CURRENT_LIST_DIR}/../${${_raylib_fact}}/include")
    endif()
endforeach()
find_path(raylib_INCLUDE_DIR raylib.h HINTS ${_raylib_pc_includedir} PATHS ${_raylib_paths} VALIDATOR _raylib_fits
          NO_SYSTEM_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
if(raylib_INCLUDE_DIR)
    set(_raylib_found "${raylib_INCLUDE_DIR}" CACHE INTERNAL "the raylib.h folder the last search found")
    _raylib_version_of("${raylib_INCLUDE_DIR}" raylib_VERSION)
    _raylib_prefix_of("${raylib_INCLUDE_DIR}" raylib_PREFIX)
    _raylib_library_of("${raylib_PREFIX}" _raylib_library)
    set(raylib_LIBRARY "${_raylib_library}" CACHE FILEPATH "raylib's shared library")
endif()
mark_as_advanced(raylib_INCLUDE_DIR raylib_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(raylib REQUIRED_VARS raylib_LIBRARY raylib_INCLUDE_DIR VERSION_VAR raylib_VERSION
    REASON_FAILURE_MESSAGE "Point the build at a raylib ${raylib_FIND_VERSION} or later with -Draylib_ROOT=<prefix> \
or CMAKE_PREFIX_PATH, or run scripts/setup, which builds one.")

if(raylib_FOUND AND NOT CMAKE_SCRIPT_MODE_FILE)
    find_package(OpenGL QUIET)
    find_package(X11 QUIET)
    if(NOT TARGET OpenGL::GL OR NOT TARGET X11::X11)
        set(raylib_FOUND FALSE)
        set(_raylib_missing "raylib ${raylib_VERSION} is in ${raylib_PREFIX}, but a program linked with it needs "
                            "OpenGL's libGL (libgl-dev) and libX11 (libx11-dev) too")
        if(raylib_FIND_REQUIRED)
            message(FATAL_ERROR ${_raylib_missing})
        elseif(NOT raylib_FIND_QUIETLY)
            message(WARNING ${_raylib_missing})
        endif()
    endif()
endif()
if(raylib_FOUND AND NOT CMAKE_SCRIPT_MODE_FILE)
    set(raylib_INCLUDE_DIRS "${raylib_INCLUDE_DIR}")
    set(raylib_LIBRARIES "${raylib_LIBRARY}" OpenGL::GL X11::X11)
    if(NOT TARGET raylib::raylib)
        add_library(raylib::raylib SHARED IMPORTED)
        set_target_properties(raylib::raylib PROPERTIES IMPORTED_LOCATION "${raylib_LIBRARY}"
                              INTERFACE_INCLUDE_DIRECTORIES "${raylib_INCLUDE_DIR}"
                              INTERFACE_LINK_LIBRARIES "OpenGL::GL;X11::X11")
    endif()
endif()
