# What `cmake --install` puts under its prefix, in the GNU layout (GNUInstallDirs): pixelwell (where it is built) and
# pixelwell-cpu in bin with pixelwell-launch, the menu entry's program; raylib beside them in a private folder where it
# is not the system's own, found through a RUNPATH relative to the programs ($ORIGIN), so that an install works
# wherever it is put and after the build tree is gone; the desktop entry and its icon, the AppStream metainfo, the
# manual page, and the licences in doc/pixelwell/copyright.
include(GNUInstallDirs)

set(pixelwell_programs pixelwell-cpu)
if(PIXELWELL_CUDA_PROGRAM)
    list(PREPEND pixelwell_programs pixelwell)
endif()
# OPTIONAL: a tree that built one program alone (scripts/run's) installs that one, and everything else.
install(TARGETS ${pixelwell_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
# What an install needs built besides the programs, which scripts/run builds with its program.
add_custom_target(pixelwell-install-files)
# The launcher, with the version it answers --version with, the driver series the PTX needs and the driver each supported
# Debian release carries filled in (<version>:<series> each).
string(REPLACE " " ";" pixelwell_releases "${supported_releases}")
set(pixelwell_release_drivers "")
set(pixelwell_older_release_drivers "")
foreach(pixelwell_release IN LISTS pixelwell_releases)
    set(pixelwell_version ${${pixelwell_release}_version})
    set(pixelwell_driver ${${pixelwell_release}_nvidia_driver})
    list(APPEND pixelwell_release_drivers "${pixelwell_version}:${pixelwell_driver}")
    if(pixelwell_driver LESS project_cuda_driver_series)
        list(APPEND pixelwell_older_release_drivers "Debian ${pixelwell_version}, ${pixelwell_driver},")
    endif()
endforeach()
list(JOIN pixelwell_release_drivers " " pixelwell_release_drivers)
# The manual page names those that run the PTX on no GPU.
list(JOIN pixelwell_older_release_drivers " and " pixelwell_older_release_drivers)
if(pixelwell_older_release_drivers)
    set(pixelwell_older_release_drivers " (the nvidia-driver package of ${pixelwell_older_release_drivers} is older)")
endif()
configure_file(packaging/pixelwell-launch.in pixelwell-launch @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/pixelwell-launch DESTINATION ${CMAKE_INSTALL_BINDIR})
# Every program the install puts in bin, as the manual page's links and the metainfo name them.
set(pixelwell_installed_programs ${pixelwell_programs} pixelwell-launch)

# raylib is carried unless it is in one of the linker's own folders. It goes in under its soname, the one name the
# programs ask the loader for, and is stripped with them.
get_filename_component(pixelwell_raylib_dir "${raylib_LIBRARY}" DIRECTORY)
if(NOT pixelwell_raylib_dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    set(pixelwell_private_libdir ${CMAKE_INSTALL_LIBDIR}/pixelwell)
    file(REAL_PATH "${raylib_LIBRARY}" pixelwell_raylib_file)
    # The soname as the library states it; where it cannot be read, the name raylib's install links libraylib.so to,
    # which is the soname by raylib's own naming.
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${pixelwell_raylib_file}" OUTPUT_VARIABLE pixelwell_raylib_dynamic
                    ERROR_QUIET)
    if(pixelwell_raylib_dynamic MATCHES "SONAME +([^\n]+)")
        set(pixelwell_raylib_soname "${CMAKE_MATCH_1}")
    elseif(IS_SYMLINK "${raylib_LIBRARY}")
        file(READ_SYMLINK "${raylib_LIBRARY}" pixelwell_raylib_soname)
        get_filename_component(pixelwell_raylib_soname "${pixelwell_raylib_soname}" NAME)
    else()
        get_filename_component(pixelwell_raylib_soname "${pixelwell_raylib_file}" NAME)
    endif()
    install(FILES "${pixelwell_raylib_file}" DESTINATION ${pixelwell_private_libdir} RENAME ${pixelwell_raylib_soname})
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${pixelwell_private_libdir}/${pixelwell_raylib_soname}\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()")
    file(RELATIVE_PATH pixelwell_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${pixelwell_private_libdir})
    set_target_properties(${pixelwell_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${pixelwell_bin_to_lib}")
endif()

# pixelwell_install_compressed(<template in packaging/> <file in the build tree> <destination>): the template filled in
# (@VAR@), compressed as Debian has its manual pages and changelogs (gzip -9n: no name, no time), and installed.
function(pixelwell_install_compressed template file destination)
    configure_file(packaging/${template} ${file} @ONLY)
    string(MAKE_C_IDENTIFIER "pixelwell_${file}" target)
    add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9n -c ${file} > ${file}.gz
                       DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${file} COMMENT "Compressing ${file}")
    add_custom_target(${target} ALL DEPENDS ${file}.gz)
    add_dependencies(pixelwell-install-files ${target})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz DESTINATION ${destination})
endfunction()

# The release date as the Debian changelog gives it.
execute_process(COMMAND date -u -R -d "${release_date}" OUTPUT_VARIABLE pixelwell_release_date_rfc2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The manual page, one for the three programs.
pixelwell_install_compressed(pixelwell.1.in man/pixelwell.1 ${CMAKE_INSTALL_MANDIR}/man1)
set(pixelwell_manual_links ${pixelwell_installed_programs})
list(REMOVE_ITEM pixelwell_manual_links pixelwell)
foreach(program IN LISTS pixelwell_manual_links)
    install(CODE "file(CREATE_LINK pixelwell.1.gz
                       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/${program}.1.gz\" SYMBOLIC)")
endforeach()

# The desktop entry, its icon and the software centres' metainfo.
set(pixelwell_metainfo_binaries "")
foreach(program IN LISTS pixelwell_installed_programs)
    list(APPEND pixelwell_metainfo_binaries "    <binary>${program}</binary>")
endforeach()
list(JOIN pixelwell_metainfo_binaries "\n" pixelwell_metainfo_binaries)
configure_file(packaging/${pixelwell_app_id}.desktop.in ${pixelwell_app_id}.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pixelwell_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/pixelwell.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(packaging/${pixelwell_app_id}.metainfo.xml.in ${pixelwell_app_id}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pixelwell_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The licences, with the full text of NVIDIA's licence for the CUDA runtime linked into pixelwell, as the toolkit
# carries it: EULA.txt at its root (NVIDIA's installers, and the project's CUDA), or the runtime wheel's License.txt.
# DEP-5 indents each line of a licence by a space and writes an empty line as " .".
set(pixelwell_cuda_licence_file "")
if(PIXELWELL_CUDA_PROGRAM)
    file(GLOB pixelwell_cuda_licence_files "${CMAKE_CUDA_COMPILER_TOOLKIT_ROOT}/EULA.txt"
         "${CMAKE_CUDA_COMPILER_TOOLKIT_ROOT}/dist-info/nvidia_cuda_runtime*.dist-info/licenses/License.txt")
    if(pixelwell_cuda_licence_files)
        list(GET pixelwell_cuda_licence_files 0 pixelwell_cuda_licence_file)
    endif()
endif()
if(pixelwell_cuda_licence_file)
    file(READ "${pixelwell_cuda_licence_file}" pixelwell_cuda_licence)
    string(REGEX REPLACE "[ \t]+\n" "\n" pixelwell_cuda_licence "${pixelwell_cuda_licence}")
    string(REGEX REPLACE "\n+$" "" pixelwell_cuda_licence "${pixelwell_cuda_licence}")
    while(pixelwell_cuda_licence MATCHES "\n\n")
        string(REPLACE "\n\n" "\n.\n" pixelwell_cuda_licence "${pixelwell_cuda_licence}")
    endwhile()
    string(REPLACE "\n" "\n " pixelwell_cuda_licence " ${pixelwell_cuda_licence}")
    message(STATUS "NVIDIA's licence for the CUDA runtime, for the copyright file: ${pixelwell_cuda_licence_file}")
elseif(PIXELWELL_CUDA_PROGRAM)
    message(WARNING "No licence text of NVIDIA's in ${CMAKE_CUDA_COMPILER_TOOLKIT_ROOT} (EULA.txt): the copyright "
                    "file names the agreement without its text, and cpack refuses to package it")
    set(pixelwell_cuda_licence " NVIDIA's End User License Agreement for the CUDA Toolkit, which comes with the toolkit.")
else()
    set(pixelwell_cuda_licence " Not carried: this install has no program linked with the CUDA runtime.")
endif()
# The paragraphs of the raylib carried, raylib's own and one for each part of others it compiles in, for the release
# each file describes (packaging/copyright-raylib-<4.5|6>); cpack refuses a raylib that no file describes.
set(pixelwell_raylib_copyright_file "")
if(raylib_VERSION VERSION_EQUAL 4.5)
    set(pixelwell_raylib_copyright_file ${PROJECT_SOURCE_DIR}/packaging/copyright-raylib-4.5)
elseif(raylib_VERSION MATCHES "^6[.]")
    set(pixelwell_raylib_copyright_file ${PROJECT_SOURCE_DIR}/packaging/copyright-raylib-6)
endif()
if(pixelwell_raylib_copyright_file)
    file(READ ${pixelwell_raylib_copyright_file} pixelwell_raylib_copyright)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pixelwell_raylib_copyright_file})
    string(REGEX REPLACE "\n+$" "" pixelwell_raylib_copyright "${pixelwell_raylib_copyright}")
else()
    set(pixelwell_raylib_copyright "Files: usr/lib/*/pixelwell/libraylib.so.*
Copyright: Ramon Santamaria (@raysan5) and others
License: Zlib
Comment: raylib ${raylib_VERSION}, whose parts of others no paragraph here describes.")
endif()
configure_file(packaging/copyright.in copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
