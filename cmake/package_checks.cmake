# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE, cmake/package.cmake), what a package must be, each refused
# with its line: it installs into /usr, where a tree configured for another prefix (CMake's default, /usr/local, is
# the local administrator's) would make a package of that folder; and where it carries pixelwell, linked with NVIDIA's
# static runtime, its copyright file carries the full text of the licence that lets it be redistributed; and the
# raylib it carries is one whose parts of others packaging/ describes.
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "pixelwell's package installs into /usr, and this tree is configured for "
                        "${CPACK_PACKAGING_INSTALL_PREFIX}: configure it with -DCMAKE_INSTALL_PREFIX=/usr "
                        "(as scripts/package does), then run cpack again")
endif()
if(CPACK_PIXELWELL_CUDA_PROGRAM AND NOT CPACK_PIXELWELL_CUDA_LICENCE_FILE)
    message(FATAL_ERROR "pixelwell's package carries NVIDIA's CUDA runtime, and the toolkit this tree was built with "
                        "has no text of its licence (EULA.txt) for the copyright file")
endif()
if(NOT CPACK_PIXELWELL_RAYLIB_COPYRIGHT_FILE)
    message(FATAL_ERROR "pixelwell's package carries raylib ${CPACK_PIXELWELL_RAYLIB_VERSION}, and no file in packaging/ "
                        "(copyright-raylib-<release>) names the parts of others it compiles in for the copyright file")
endif()
