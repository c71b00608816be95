# Findraylib: raylib however it was installed, with raylib's CMake (a package file), with a pkg-config file, or by
# raylib's Makefile (libraylib.so and raylib.h under a prefix).
#
#   find_package(raylib 4.5 REQUIRED)   with this folder in CMAKE_MODULE_PATH
#
# raylib.h and libraylib.so are searched in one list of prefixes, in this order: raylib_ROOT, CMAKE_PREFIX_PATH, each
# as a CMake and then as an environment variable; the prefix of a raylib.pc that pkg-config finds elsewhere (on
# PKG_CONFIG_PATH); the system's /usr/local and /usr; the raylibs that scripts/setup built, 4.5 in the prefix the fact
# raylib45_dir names and Debian's in raylib_dir's. Under each,
# <prefix>/include, then the folder that prefix's raylib.pc names. The same list is the search, the report and the
# message, in a configure and in a script (cmake -P) alike. A raylib.h is taken only with a libraylib.so of its prefix
# beside it and the version asked for; one that is not is refused, with its reason, and the search goes on. The version
# is read from raylib.h (RAYLIB_VERSION_MAJOR/MINOR): raylib 4.5's own CMake and pkg-config files say 4.2.0, and its
# package file, a search of its own that can land on another raylib, is not run.
#
# Defines the imported target raylib::raylib, which carries what raylib's shared library leaves to the program it is
# linked into, as raylib's own build links its examples: the OpenGL and X11 client libraries (OpenGL::GL, X11::X11; the
# caller's OpenGL_GL_PREFERENCE holds). Sets raylib_FOUND, raylib_VERSION, raylib_INCLUDE_DIRS and raylib_LIBRARIES
# (raylib's own and those it needs), the cache entries raylib_INCLUDE_DIR and raylib_LIBRARY (advanced), and, to say
# what was taken, raylib_PREFIX, raylib_FROM (which setting named it) and raylib_KIND (the kind of install);
# raylib_REFUSED lists the raylibs refused before it.

get_filename_component(_raylib_source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# The prefixes in the order the search takes them, each as "<absolute prefix>|<what named it>". The system's folders are
# these two and no others (not /, nor CMAKE_INSTALL_PREFIX), as a script, which has no system folders of its own, sees
# them too.
macro(_raylib_add_place list prefix named_by)
    if(NOT "${prefix}" STREQUAL "")
        get_filename_component(_raylib_absolute "${prefix}" ABSOLUTE)
        list(APPEND ${list} "${_raylib_absolute}|${named_by}")
    endif()
endmacro()
# _raylib_prefix_of(<place> <variable>): the place's prefix.
function(_raylib_prefix_of place out)
    string(REGEX REPLACE "\\|.*" "" prefix "${place}")
    set(${out} "${prefix}" PARENT_SCOPE)
endfunction()

set(_raylib_named_places "")
foreach(_name IN ITEMS raylib_ROOT CMAKE_PREFIX_PATH)
    foreach(_prefix IN LISTS ${_name})
        _raylib_add_place(_raylib_named_places "${_prefix}" "named by ${_name}")
    endforeach()
    string(REPLACE ":" ";" _from_env "$ENV{${_name}}")
    foreach(_prefix IN LISTS _from_env)
        _raylib_add_place(_raylib_named_places "${_prefix}" "named by the environment's ${_name}")
    endforeach()
endforeach()
set(_raylib_other_places "")
_raylib_add_place(_raylib_other_places /usr/local "a system folder")
_raylib_add_place(_raylib_other_places /usr "a system folder")
# set-up's raylib 4.5 first, then the Debian raylib it builds (the facts raylib45_dir and raylib_dir, where the facts
# are read).
if(DEFINED raylib45_dir)
    _raylib_add_place(_raylib_other_places "${_raylib_source}/${raylib45_dir}" "built by scripts/setup")
endif()
if(DEFINED raylib_dir)
    _raylib_add_place(_raylib_other_places "${_raylib_source}/${raylib_dir}" "built by scripts/setup")
endif()
set(_raylib_places ${_raylib_named_places} ${_raylib_other_places})

# The library folders of a prefix, the multiarch one first. A script (cmake -P) has no compiler of its own to say
# which that is: it asks the system's C compiler, as CMake asks the one it enables.
set(_raylib_arch "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT _raylib_arch)
    execute_process(COMMAND cc -print-multiarch OUTPUT_VARIABLE _raylib_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE _raylib_arch_failed)
    if(_raylib_arch_failed)
        set(_raylib_arch "")
    endif()
endif()
function(_raylib_library_dirs prefix out)
    set(dirs "${prefix}/lib64" "${prefix}/lib")
    if(_raylib_arch)
        list(PREPEND dirs "${prefix}/lib/${_raylib_arch}")
    endif()
    set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# pkg-config's answer, as hints only; it looks in the named prefixes too.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    set(_raylib_pc_path "$ENV{PKG_CONFIG_PATH}")
    foreach(_place IN LISTS _raylib_places)
        _raylib_prefix_of("${_place}" _prefix)
        _raylib_library_dirs("${_prefix}" _dirs)
        foreach(_dir IN LISTS _dirs ITEMS "${_prefix}/share")
            string(APPEND _raylib_pc_path ":${_dir}/pkgconfig")
        endforeach()
    endforeach()
    set(_raylib_saved_pc_path "$ENV{PKG_CONFIG_PATH}")
    set(ENV{PKG_CONFIG_PATH} "${_raylib_pc_path}")
    # pkg_check_modules keeps an answer it found and does not ask again, though the folders it is to look in are
    # others now: asked afresh on every configure.
    unset(__pkg_config_checked_PC_raylib CACHE)
    pkg_check_modules(PC_raylib QUIET raylib)
    set(ENV{PKG_CONFIG_PATH} "${_raylib_saved_pc_path}")
endif()
# A raylib.pc of a prefix none of the places is (one on PKG_CONFIG_PATH) makes a place of its own, after the named ones.
if(PC_raylib_FOUND AND PC_raylib_PREFIX)
    set(_raylib_pc_is_a_place FALSE)
    foreach(_place IN LISTS _raylib_places)
        _raylib_prefix_of("${_place}" _prefix)
        if(_prefix STREQUAL PC_raylib_PREFIX)
            set(_raylib_pc_is_a_place TRUE)
        endif()
    endforeach()
    if(NOT _raylib_pc_is_a_place)
        _raylib_add_place(_raylib_named_places "${PC_raylib_PREFIX}" "named by a raylib.pc on PKG_CONFIG_PATH")
        set(_raylib_places ${_raylib_named_places} ${_raylib_other_places})
    endif()
endif()

# The folders searched for raylib.h, in the places' order, and the place each belongs to, for the report.
set(_raylib_search_dirs "")
set(_raylib_dir_places "")
foreach(_place IN LISTS _raylib_places)
    _raylib_prefix_of("${_place}" _prefix)
    list(APPEND _raylib_search_dirs "${_prefix}/include")
    list(APPEND _raylib_dir_places "${_place}")
    if(PC_raylib_INCLUDEDIR AND PC_raylib_PREFIX STREQUAL _prefix AND
       NOT PC_raylib_INCLUDEDIR STREQUAL "${_prefix}/include")
        list(APPEND _raylib_search_dirs "${PC_raylib_INCLUDEDIR}")
        list(APPEND _raylib_dir_places "${_place}")
    endif()
endforeach()

# A raylib.h fits with the version asked for and a libraylib.so beside it: in its prefix's library folders, or where
# that prefix's pkg-config file says. The reason for each one refused is kept for the report, in a global property,
# since find_path calls its validator in a scope of its own.
set_property(GLOBAL PROPERTY _raylib_refused "")
function(_raylib_fits result include_dir)
    string(REGEX REPLACE "/$" "" include_dir "${include_dir}")
    set(header "${include_dir}/raylib.h")
    file(STRINGS "${header}" defines REGEX "^[ \t]*#[ \t]*define[ \t]+RAYLIB_VERSION(_MAJOR|_MINOR)?[ \t]")
    set(major "")
    set(minor "")
    set(says "no version")
    foreach(line IN LISTS defines)
        if(line MATCHES "RAYLIB_VERSION_MAJOR[ \t]+([0-9]+)")
            set(major ${CMAKE_MATCH_1})
        elseif(line MATCHES "RAYLIB_VERSION_MINOR[ \t]+([0-9]+)")
            set(minor ${CMAKE_MATCH_1})
        elseif(line MATCHES "RAYLIB_VERSION[ \t]+(.+)$")
            set(says "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    get_filename_component(prefix "${include_dir}" DIRECTORY)
    if(PC_raylib_INCLUDEDIR STREQUAL include_dir)
        set(prefix "${PC_raylib_PREFIX}")
    endif()
    _raylib_library_dirs("${prefix}" library_dirs)
    if(PC_raylib_LIBDIR AND PC_raylib_PREFIX STREQUAL prefix)
        list(APPEND library_dirs "${PC_raylib_LIBDIR}")
    endif()
    set(why "")
    if(major STREQUAL "" OR minor STREQUAL "")
        set(why "${header} says ${says} and has no RAYLIB_VERSION_MAJOR/MINOR: a raylib older than 4.5")
    elseif(raylib_FIND_VERSION AND "${major}.${minor}" VERSION_LESS raylib_FIND_VERSION)
        set(why "${header} says ${major}.${minor}, older than ${raylib_FIND_VERSION}")
    else()
        set(library "")
        foreach(dir IN LISTS library_dirs)
            if(NOT library AND EXISTS "${dir}/libraylib.so")
                set(library "${dir}/libraylib.so")
            endif()
        endforeach()
        if(NOT library)
            list(JOIN library_dirs ", " searched)
            set(why "${header} says ${major}.${minor} but there is no libraylib.so in ${searched}")
        endif()
    endif()
    if(why)
        set(${result} FALSE PARENT_SCOPE)
        set_property(GLOBAL APPEND PROPERTY _raylib_refused "${why}")
    else()
        set(_raylib_found_version "${major}.${minor}" PARENT_SCOPE)
        set(_raylib_found_library "${library}" PARENT_SCOPE)
    endif()
endfunction()

# A tree searched again with other places named (raylib_ROOT, CMAKE_PREFIX_PATH, as variables or in the environment)
# searches afresh rather than keep what it found before.
set(_raylib_named "${raylib_ROOT}|$ENV{raylib_ROOT}|${CMAKE_PREFIX_PATH}|$ENV{CMAKE_PREFIX_PATH}")
if(DEFINED CACHE{_raylib_searched_for} AND NOT "$CACHE{_raylib_searched_for}" STREQUAL "${_raylib_named}")
    unset(raylib_INCLUDE_DIR CACHE)
    unset(raylib_LIBRARY CACHE)
endif()
set(_raylib_searched_for "${_raylib_named}" CACHE INTERNAL "the places named when raylib was last searched for")
# A reconfigure answers as a new tree with the same places would: what an earlier search found is searched for again,
# since that raylib may have gone, changed, or an earlier place may hold one now. A raylib_INCLUDE_DIR given by hand
# is kept.
if(DEFINED CACHE{raylib_INCLUDE_DIR} AND "$CACHE{raylib_INCLUDE_DIR}" STREQUAL "$CACHE{_raylib_searched_include_dir}")
    unset(raylib_INCLUDE_DIR CACHE)
    unset(raylib_LIBRARY CACHE)
endif()

find_path(raylib_INCLUDE_DIR raylib.h PATHS ${_raylib_search_dirs} NO_DEFAULT_PATH VALIDATOR _raylib_fits)
get_property(raylib_REFUSED GLOBAL PROPERTY _raylib_refused)
if(raylib_INCLUDE_DIR)
    _raylib_fits(_raylib_ok "${raylib_INCLUDE_DIR}")  # its version and library
    set(raylib_VERSION "${_raylib_found_version}")
    get_filename_component(_raylib_dir "${_raylib_found_library}" DIRECTORY)
    find_library(raylib_LIBRARY NAMES libraylib.so PATHS "${_raylib_dir}" NO_DEFAULT_PATH)
    # Which prefix it is and what named it: the place the folder was searched for, compared as a path; a folder
    # given by hand as raylib_INCLUDE_DIR is none of them.
    list(FIND _raylib_search_dirs "${raylib_INCLUDE_DIR}" _at)
    if(_at GREATER_EQUAL 0)
        set(_raylib_searched_include_dir "${raylib_INCLUDE_DIR}" CACHE INTERNAL "the raylib.h folder the search found")
        list(GET _raylib_dir_places ${_at} _place)
        string(REPLACE "|" ";" _place "${_place}")
        list(GET _place 0 raylib_PREFIX)
        list(GET _place 1 raylib_FROM)
    else()
        get_filename_component(raylib_PREFIX "${raylib_INCLUDE_DIR}" DIRECTORY)
        set(raylib_FROM "given as raylib_INCLUDE_DIR")
    endif()
    # What kind of install: the package files there say.
    _raylib_library_dirs("${raylib_PREFIX}" _dirs)
    set(raylib_KIND "library and raylib.h")
    foreach(_dir IN LISTS _dirs ITEMS "${raylib_PREFIX}/share")
        if(EXISTS "${_dir}/cmake/raylib/raylib-config.cmake")
            set(raylib_KIND "CMake package")
            break()
        elseif(EXISTS "${_dir}/pkgconfig/raylib.pc")
            set(raylib_KIND "pkg-config file")
        endif()
    endforeach()
endif()

# What was searched and refused, for the message when nothing fits.
set(_raylib_message "no raylib ${raylib_FIND_VERSION} or later found.\n")
string(APPEND _raylib_message "Looked for include/raylib.h with lib/libraylib.so (or what a raylib.pc names) in:\n")
foreach(_place IN LISTS _raylib_places)
    _raylib_prefix_of("${_place}" _prefix)
    string(APPEND _raylib_message "  ${_prefix}\n")
endforeach()
if(raylib_REFUSED)
    string(APPEND _raylib_message "Refused:\n")
    foreach(_why IN LISTS raylib_REFUSED)
        string(APPEND _raylib_message "  ${_why}\n")
    endforeach()
else()
    string(APPEND _raylib_message "None of them holds a raylib.\n")
endif()
string(APPEND _raylib_message "Point the build at a raylib ${raylib_FIND_VERSION} or later with -Draylib_ROOT=<prefix> "
                              "or CMAKE_PREFIX_PATH, or run scripts/setup, which builds one into ${raylib_dir}.")

set(_raylib_level_of_failure WARNING)
if(raylib_FIND_REQUIRED)
    set(_raylib_level_of_failure FATAL_ERROR)
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(raylib
    REQUIRED_VARS raylib_LIBRARY raylib_INCLUDE_DIR
    VERSION_VAR raylib_VERSION
    REASON_FAILURE_MESSAGE "${_raylib_message}")

mark_as_advanced(raylib_INCLUDE_DIR raylib_LIBRARY)

if(raylib_FOUND AND NOT CMAKE_SCRIPT_MODE_FILE)
    find_package(OpenGL QUIET)
    find_package(X11 QUIET)
    set(_raylib_missing "")
    if(NOT TARGET OpenGL::GL)
        list(APPEND _raylib_missing "OpenGL's libGL (libgl-dev)")
    endif()
    if(NOT TARGET X11::X11)
        list(APPEND _raylib_missing "libX11 (libx11-dev)")
    endif()
    if(_raylib_missing)
        list(JOIN _raylib_missing " and " _raylib_missing)
        set(raylib_FOUND FALSE)
        message(${_raylib_level_of_failure} "raylib ${raylib_VERSION} is in ${raylib_PREFIX}, but what a program "
                "linked with it needs besides is not: ${_raylib_missing}")
    endif()
endif()
if(raylib_FOUND AND NOT CMAKE_SCRIPT_MODE_FILE)
    set(raylib_INCLUDE_DIRS "${raylib_INCLUDE_DIR}")
    set(raylib_LIBRARIES "${raylib_LIBRARY}" OpenGL::GL X11::X11)
    if(NOT TARGET raylib::raylib)
        add_library(raylib::raylib SHARED IMPORTED)
        set_target_properties(raylib::raylib PROPERTIES
            IMPORTED_LOCATION "${raylib_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${raylib_INCLUDE_DIR}"
            INTERFACE_LINK_LIBRARIES "OpenGL::GL;X11::X11")
    endif()
endif()

# Which raylib, and from where; what was refused before it is a warning in a configure.
if(raylib_FOUND AND NOT raylib_FIND_QUIETLY)
    set(_raylib_level WARNING)
    if(CMAKE_SCRIPT_MODE_FILE)
        set(_raylib_level STATUS)
    endif()
    foreach(_why IN LISTS raylib_REFUSED)
        message(${_raylib_level} "raylib refused: ${_why}")
    endforeach()
    message(STATUS "raylib ${raylib_VERSION}, ${raylib_KIND}, in ${raylib_PREFIX} (${raylib_FROM}): ${raylib_LIBRARY}")
endif()
