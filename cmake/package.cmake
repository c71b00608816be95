# The Debian package, `cpack -G DEB` in a build tree configured with -DCMAKE_INSTALL_PREFIX=/usr (scripts/package
# does both): the install of cmake/install.cmake, stripped, its Depends from the programs' libraries (dpkg-shlibdeps),
# the X libraries GLFW loads at run time as Recommends (the loader cannot see them), a driver that runs it as Suggests.
set(PIXELWELL_DEBIAN_REVISION 1 CACHE STRING "The Debian revision of the package")
# A package that carries a raylib other than 4.5 says so in its version, e.g. 1.0.0-1+raylib6, so that it is never
# taken for the package of raylib 4.5.
set(pixelwell_package_revision ${PIXELWELL_DEBIAN_REVISION})
if(NOT raylib_VERSION VERSION_EQUAL 4.5)
    string(REGEX REPLACE "\\..*" "" pixelwell_raylib_major "${raylib_VERSION}")
    string(APPEND pixelwell_package_revision "+raylib${pixelwell_raylib_major}")
endif()

# A Debian revision makes a non-native package, whose changelog is changelog.Debian.gz.
pixelwell_install_compressed(changelog.in changelog.Debian ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pixelwell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_checks.cmake)
set(CPACK_PIXELWELL_CUDA_PROGRAM ${PIXELWELL_CUDA_PROGRAM})
# What its description, Suggests, launcher and manual page say of pixelwell is true of the project's CUDA and its
# architecture alone (package_checks.cmake).
string(REGEX MATCH "^[0-9]+\\.[0-9]+" CPACK_PIXELWELL_CUDA_VERSION "${CMAKE_CUDA_COMPILER_VERSION}")
set(CPACK_PIXELWELL_CUDA_ARCHITECTURES "$CACHE{CMAKE_CUDA_ARCHITECTURES}")
set(CPACK_PIXELWELL_PROJECT_CUDA_VERSION ${project_cuda_version})
set(CPACK_PIXELWELL_PROJECT_CUDA_ARCHITECTURE ${project_cuda_architecture})
# And the program itself, as built: its device code, as cuobjdump lists it (a flag given by hand can add code that no
# setting shows). CUDA 13 has no cuobjdump of its own; the project's CUDA's reads its programs too.
if(PIXELWELL_CUDA_PROGRAM)
    find_program(PIXELWELL_PACKAGE_CUOBJDUMP cuobjdump
        HINTS ${CMAKE_CUDA_COMPILER_TOOLKIT_ROOT}/bin ${PROJECT_SOURCE_DIR}/${project_cuda_compiler_dir}/bin
        NO_DEFAULT_PATH)
    set(CPACK_PIXELWELL_CUOBJDUMP "${PIXELWELL_PACKAGE_CUOBJDUMP}")
    set(CPACK_PIXELWELL_PROGRAM_FILE "${PROJECT_BINARY_DIR}/pixelwell")
endif()
set(CPACK_PIXELWELL_CUDA_LICENCE_FILE "${pixelwell_cuda_licence_file}")
set(CPACK_PIXELWELL_RAYLIB_COPYRIGHT_FILE "${pixelwell_raylib_copyright_file}")
set(CPACK_PIXELWELL_RAYLIB_VERSION "${raylib_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${pixelwell_package_revision})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${pixelwell_maintainer}")
# It carries NVIDIA's proprietary static CUDA runtime, so its place is non-free, not the free main archive.
set(CPACK_DEBIAN_PACKAGE_SECTION non-free/graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary, less its article, as Debian writes one.
string(REGEX REPLACE "^an? " "" CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description; CPack puts the summary above it and indents each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "pixelwell opens a window of ${window_width} x ${window_height} pixels and fills it from the GPU:
every frame one CUDA kernel paints the image pure blue, one GPU thread per
pixel, and the image is copied back and shown with raylib's frame counter.

pixelwell needs an NVIDIA GPU of compute capability ${pixelwell_oldest_capability} or higher and its
driver: one of the ${project_cuda_driver_series} series or later, or on a GPU of compute
capability ${pixelwell_machine_code_capabilities} any driver for CUDA ${project_cuda_major}. pixelwell-cpu, the same
program with the kernel run on the processor, needs neither; the menu entry
starts whichever can run.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where raylib is carried, dpkg-shlibdeps reads it from the package's own folder.
if(pixelwell_private_libdir)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR}/pixelwell)
endif()
# And libnotify-bin, whose notify-send the launcher tells a desktop user with why pixelwell-cpu runs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxrandr2, libxcursor1, libxinerama1, libxi6, libnotify-bin")
# A driver that runs pixelwell on every GPU it supports: the PTX needs the series of the project's CUDA or later.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nvidia-driver (>= ${project_cuda_driver_series})")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
