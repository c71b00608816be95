# Findraylib: raylib however it was installed, with raylib's CMake (a package file), with a pkg-config file, or by
# raylib's Makefile (libraylib.so and raylib.h under a prefix).
#
#   find_package(raylib 4.5 REQUIRED)   with this folder in CMAKE_MODULE_PATH
#
# The search is CMake's own find_path and find_library, in their order: raylib_ROOT, CMAKE_PREFIX_PATH, each as a CMake
# and then as an environment variable; then, as a hint, the prefix of a raylib.pc that pkg-config finds elsewhere (on
# PKG_CONFIG_PATH); then the system's /usr/local and /usr and the raylibs that scripts/setup built, 4.5 in the prefix
# the fact raylib45_dir names and Debian's in raylib_dir's, as PATHS (CMake's other system folders, /, the install
# prefix and PATH, are not searched). Under each prefix, include/, then the folder below it that a raylib.pc names;
# in a configure and in a script (cmake -P) alike. A raylib.h is taken only with the version asked for and a
# libraylib.so of its prefix (lib/<multiarch>, lib, lib64, or where its raylib.pc says): its VALIDATOR refuses any
# other, with its reason, and the search goes on. The version is read from raylib.h (RAYLIB_VERSION_MAJOR/MINOR):
# raylib 4.5's own CMake and pkg-config files say 4.2.0, and its package file, a search of its own that can land on
# another raylib, is not run. The places are listed beside the search only to say which of them named the raylib
# taken, and, where none fits, where it looked.
#
# Defines the imported target raylib::raylib, which carries what raylib's shared library leaves to the program it is
# linked into, as raylib's own build links its examples: the OpenGL and X11 client libraries (OpenGL::GL, X11::X11; the
# caller's OpenGL_GL_PREFERENCE holds). Sets raylib_FOUND, raylib_VERSION, raylib_INCLUDE_DIRS and raylib_LIBRARIES
# (raylib's own and those it needs), the cache entries raylib_INCLUDE_DIR and raylib_LIBRARY (advanced), and, to say
# what was taken, raylib_PREFIX, raylib_FROM (which setting named it) and raylib_KIND (the kind of install);
# raylib_REFUSED lists the raylibs refused before it.

get_filename_component(_raylib_source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# The places that may name a raylib, in the order find_path takes them below, each "<absolute prefix>|<what named
# it>": the search itself is CMake's, and this list only says which of them named what it found and, where nothing
# fits, where it looked. The system's folders are these two and no others (not /, nor CMAKE_INSTALL_PREFIX), as a
# script, which has no system folders of its own, sees them too.
set(_raylib_places "")
macro(_raylib_add_place prefix named_by)
    if(NOT "${prefix}" STREQUAL "")
        get_filename_component(_raylib_absolute "${prefix}" ABSOLUTE)
        list(APPEND _raylib_places "${_raylib_absolute}|${named_by}")
    endif()
endmacro()
foreach(_name IN ITEMS raylib_ROOT CMAKE_PREFIX_PATH)
    foreach(_prefix IN LISTS ${_name})
        _raylib_add_place("${_prefix}" "named by ${_name}")
    endforeach()
    string(REPLACE ":" ";" _from_env "$ENV{${_name}}")
    foreach(_prefix IN LISTS _from_env)
        _raylib_add_place("${_prefix}" "named by the environment's ${_name}")
    endforeach()
endforeach()
# A raylib_ROOT that names no folder is a slip, said at once: the search would quietly take another raylib.
foreach(_place IN LISTS _raylib_places)
    string(REPLACE "|" ";" _place "${_place}")
    list(GET _place 0 _prefix)
    list(GET _place 1 _named_by)
    if(_named_by MATCHES "raylib_ROOT$" AND NOT IS_DIRECTORY "${_prefix}")
        string(REGEX REPLACE "^named by " "" _named_by "${_named_by}")
        message(FATAL_ERROR "${_named_by} names ${_prefix}, which is no folder. Point the build at a raylib "
                            "${raylib_FIND_VERSION} or later with -Draylib_ROOT=<prefix> of one that is there.")
    endif()
endforeach()
# set-up's raylib 4.5 first, then the Debian raylib it builds (the facts raylib45_dir and raylib_dir, where the facts
# are read).
set(_raylib_fixed_prefixes /usr/local /usr)
set(_raylib_setup_prefixes "")
foreach(_fact IN ITEMS raylib45_dir raylib_dir)
    if(DEFINED ${_fact})
        list(APPEND _raylib_setup_prefixes "${_raylib_source}/${${_fact}}")
    endif()
endforeach()

# A script (cmake -P) has no compiler of its own to say which multiarch library folder is the system's: it asks the
# system's C compiler, as CMake asks the one it enables.
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND cc -print-multiarch OUTPUT_VARIABLE CMAKE_LIBRARY_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _raylib_arch_failed)
    if(_raylib_arch_failed)
        set(CMAKE_LIBRARY_ARCHITECTURE "")
    endif()
endif()

# pkg-config's answer, for where a raylib.pc puts the header and the library; asked with the pkgconfig folders of every
# place, where it does not look by itself, after those of PKG_CONFIG_PATH.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    set(_raylib_pc_path "$ENV{PKG_CONFIG_PATH}")
    foreach(_prefix IN LISTS _raylib_places _raylib_fixed_prefixes _raylib_setup_prefixes)
        string(REGEX REPLACE "\\|.*" "" _prefix "${_prefix}")
        foreach(_dir IN ITEMS "lib/${CMAKE_LIBRARY_ARCHITECTURE}" lib64 lib share)
            string(APPEND _raylib_pc_path ":${_prefix}/${_dir}/pkgconfig")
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
# A raylib.pc of a prefix none of the places is (one on PKG_CONFIG_PATH) makes a place of its own, after the named
# ones: find_path takes it as a hint. The folder it names for the header, below its prefix's include/, is looked in
# below every prefix's.
set(_raylib_pc_hint "")
set(_raylib_pc_suffix "")
if(PC_raylib_FOUND AND PC_raylib_PREFIX)
    set(_raylib_known FALSE)
    foreach(_prefix IN LISTS _raylib_places _raylib_fixed_prefixes _raylib_setup_prefixes)
        string(REGEX REPLACE "\\|.*" "" _prefix "${_prefix}")
        if(_prefix STREQUAL PC_raylib_PREFIX)
            set(_raylib_known TRUE)
        endif()
    endforeach()
    if(NOT _raylib_known)
        _raylib_add_place("${PC_raylib_PREFIX}" "named by a raylib.pc on PKG_CONFIG_PATH")
        set(_raylib_pc_hint "${PC_raylib_PREFIX}/include")
    endif()
    string(FIND "${PC_raylib_INCLUDEDIR}" "${PC_raylib_PREFIX}/include/" _at)
    if(_at EQUAL 0)
        string(LENGTH "${PC_raylib_PREFIX}/include/" _length)
        string(SUBSTRING "${PC_raylib_INCLUDEDIR}" ${_length} -1 _raylib_pc_suffix)
    elseif(PC_raylib_INCLUDEDIR AND NOT PC_raylib_INCLUDEDIR STREQUAL "${PC_raylib_PREFIX}/include")
        list(APPEND _raylib_pc_hint "${PC_raylib_INCLUDEDIR}")
    endif()
endif()
foreach(_prefix IN LISTS _raylib_fixed_prefixes)
    _raylib_add_place("${_prefix}" "a system folder")
endforeach()
foreach(_prefix IN LISTS _raylib_setup_prefixes)
    _raylib_add_place("${_prefix}" "built by scripts/setup")
endforeach()

# _raylib_prefix_of(<folder of a raylib.h> <variable>): its prefix: the folder above include/, or the one whose
# raylib.pc names it.
function(_raylib_prefix_of include_dir out)
    set(prefix "")
    if(PC_raylib_INCLUDEDIR STREQUAL include_dir)
        set(prefix "${PC_raylib_PREFIX}")
    elseif(include_dir MATCHES "^(.*)/include(/${_raylib_pc_suffix})?$")
        set(prefix "${CMAKE_MATCH_1}")
    else()
        get_filename_component(prefix "${include_dir}" DIRECTORY)
    endif()
    set(${out} "${prefix}" PARENT_SCOPE)
endfunction()

# _raylib_library_of(<prefix> <variable>): its libraylib.so, as find_library finds one in a prefix (lib/<multiarch>,
# lib), in lib64, or where the prefix's raylib.pc says; empty where there is none.
function(_raylib_library_of prefix out)
    set(CMAKE_PREFIX_PATH "${prefix}")
    set(hints "${prefix}/lib64")
    if(PC_raylib_LIBDIR AND PC_raylib_PREFIX STREQUAL prefix)
        list(APPEND hints "${PC_raylib_LIBDIR}")
    endif()
    find_library(library NAMES libraylib.so NAMES_PER_DIR HINTS ${hints} NO_CACHE NO_PACKAGE_ROOT_PATH
                 NO_CMAKE_ENVIRONMENT_PATH NO_SYSTEM_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT library)
        set(library "")
    endif()
    set(${out} "${library}" PARENT_SCOPE)
endfunction()

# A raylib.h fits with the version asked for and a libraylib.so of its prefix. The reason for each one refused is kept
# for the report, in a global property, since find_path calls its validator in a scope of its own.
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
    _raylib_prefix_of("${include_dir}" prefix)
    set(why "")
    if(major STREQUAL "" OR minor STREQUAL "")
        set(why "${header} says ${says} and has no RAYLIB_VERSION_MAJOR/MINOR: a raylib older than 4.5")
    elseif(raylib_FIND_VERSION AND "${major}.${minor}" VERSION_LESS raylib_FIND_VERSION)
        set(why "${header} says ${major}.${minor}, older than ${raylib_FIND_VERSION}")
    else()
        _raylib_library_of("${prefix}" library)
        if(NOT library)
            set(why "${header} says ${major}.${minor} but there is no libraylib.so in ${prefix}'s library folders")
        endif()
    endif()
    if(why)
        set(${result} FALSE PARENT_SCOPE)
        set_property(GLOBAL APPEND PROPERTY _raylib_refused "${why}")
    else()
        set(_raylib_found_version "${major}.${minor}" PARENT_SCOPE)
        set(_raylib_found_library "${library}" PARENT_SCOPE)
        set(_raylib_found_prefix "${prefix}" PARENT_SCOPE)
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

# A raylib_INCLUDE_DIR left from no search of this module's is one given by hand, which find_path keeps.
set(_raylib_given FALSE)
if(raylib_INCLUDE_DIR)
    set(_raylib_given TRUE)
endif()
# CMake's own search, in the places' order: raylib_ROOT and CMAKE_PREFIX_PATH (each <prefix>/include), the raylib.pc's
# prefix, the system's two folders and set-up's; each folder, then the one the raylib.pc names below it.
set(_raylib_paths "")
foreach(_prefix IN LISTS _raylib_fixed_prefixes _raylib_setup_prefixes)
    list(APPEND _raylib_paths "${_prefix}/include")
endforeach()
find_path(raylib_INCLUDE_DIR raylib.h HINTS ${_raylib_pc_hint} PATHS ${_raylib_paths} PATH_SUFFIXES ${_raylib_pc_suffix}
          NO_SYSTEM_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX
          NO_CMAKE_FIND_ROOT_PATH VALIDATOR _raylib_fits)
get_property(raylib_REFUSED GLOBAL PROPERTY _raylib_refused)
if(raylib_INCLUDE_DIR)
    # As the search found it, without the slash a suffix leaves.
    string(REGEX REPLACE "(.)/$" "\\1" _raylib_dir "${raylib_INCLUDE_DIR}")
    if(NOT _raylib_dir STREQUAL raylib_INCLUDE_DIR)
        set(raylib_INCLUDE_DIR "${_raylib_dir}" CACHE PATH "Path to a file." FORCE)
    endif()
    _raylib_fits(_raylib_ok "${raylib_INCLUDE_DIR}")  # its version, library and prefix
    set(raylib_VERSION "${_raylib_found_version}")
    get_filename_component(_raylib_dir "${_raylib_found_library}" DIRECTORY)
    find_library(raylib_LIBRARY NAMES libraylib.so PATHS "${_raylib_dir}" NO_DEFAULT_PATH)
    # Which place it is and what named it: the first of the places that is its prefix, compared as a path; a folder
    # given by hand as raylib_INCLUDE_DIR is none of them.
    set(raylib_PREFIX "${_raylib_found_prefix}")
    set(raylib_FROM "given as raylib_INCLUDE_DIR")
    if(NOT _raylib_given)
        foreach(_place IN LISTS _raylib_places)
            string(REPLACE "|" ";" _place "${_place}")
            list(GET _place 0 _prefix)
            if(_prefix STREQUAL raylib_PREFIX)
                list(GET _place 1 raylib_FROM)
                break()
            endif()
        endforeach()
    endif()
    if(NOT raylib_FROM STREQUAL "given as raylib_INCLUDE_DIR")
        set(_raylib_searched_include_dir "${raylib_INCLUDE_DIR}" CACHE INTERNAL "the raylib.h folder the search found")
    endif()
    # What kind of install: the package files there say.
    set(raylib_KIND "library and raylib.h")
    foreach(_dir IN ITEMS "lib/${CMAKE_LIBRARY_ARCHITECTURE}" lib64 lib share)
        if(EXISTS "${raylib_PREFIX}/${_dir}/cmake/raylib/raylib-config.cmake")
            set(raylib_KIND "CMake package")
            break()
        elseif(EXISTS "${raylib_PREFIX}/${_dir}/pkgconfig/raylib.pc")
            set(raylib_KIND "pkg-config file")
        endif()
    endforeach()
endif()

# What was searched and refused, for the message when nothing fits.
set(_raylib_message "no raylib ${raylib_FIND_VERSION} or later found.\n")
string(APPEND _raylib_message "Looked for include/raylib.h with lib/libraylib.so (or what a raylib.pc names) in:\n")
foreach(_place IN LISTS _raylib_places)
    string(REGEX REPLACE "\\|.*" "" _prefix "${_place}")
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
