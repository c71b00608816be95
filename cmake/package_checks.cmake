# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE, cmake/package.cmake), what a package must be, each refused
# with its line: it installs into /usr, where a tree configured for another prefix (CMake's default, /usr/local, is
# the local administrator's) would make a package of that folder; it carries pixelwell as the project's CUDA builds
# it, which is what it says of itself; its copyright file carries the full text of the licence that lets NVIDIA's
# static runtime, linked into pixelwell, be redistributed; and the raylib it carries is one whose parts of others
# packaging/ describes.
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "pixelwell's package installs into /usr, and this tree is configured for "
                        "${CPACK_PACKAGING_INSTALL_PREFIX}: configure it with -DCMAKE_INSTALL_PREFIX=/usr "
                        "(as scripts/package does), then run cpack again")
endif()
# Its description, Suggests, launcher and copyright file speak of pixelwell built with the project's CUDA for the
# project's architecture (machine code and PTX): a tree that does not build pixelwell, or builds it otherwise, makes no
# package under that name.
if(NOT CPACK_PIXELWELL_CUDA_PROGRAM)
    message(FATAL_ERROR "pixelwell's package carries pixelwell, and this tree does not build it "
                        "(PIXELWELL_CUDA_PROGRAM is OFF): build the package with scripts/package, which provides "
                        "CUDA ${CPACK_PIXELWELL_PROJECT_CUDA_VERSION} and its static runtime")
endif()
if(NOT CPACK_PIXELWELL_CUDA_VERSION VERSION_EQUAL CPACK_PIXELWELL_PROJECT_CUDA_VERSION OR
   NOT CPACK_PIXELWELL_CUDA_ARCHITECTURES STREQUAL CPACK_PIXELWELL_PROJECT_CUDA_ARCHITECTURE)
    message(FATAL_ERROR "pixelwell's package carries pixelwell built with CUDA "
                        "${CPACK_PIXELWELL_PROJECT_CUDA_VERSION} for architecture "
                        "${CPACK_PIXELWELL_PROJECT_CUDA_ARCHITECTURE} (machine code and PTX), which its description, "
                        "Suggests and launcher speak of; this tree builds it with CUDA ${CPACK_PIXELWELL_CUDA_VERSION} "
                        "for '${CPACK_PIXELWELL_CUDA_ARCHITECTURES}': build the package with scripts/package")
endif()
if(CPACK_PIXELWELL_CUDA_PROGRAM AND NOT CPACK_PIXELWELL_CUDA_LICENCE_FILE)
    message(FATAL_ERROR "pixelwell's package carries NVIDIA's CUDA runtime, and the toolkit this tree was built with "
                        "has no text of its licence (EULA.txt) for the copyright file")
endif()
if(NOT CPACK_PIXELWELL_RAYLIB_COPYRIGHT_FILE)
    message(FATAL_ERROR "pixelwell's package carries raylib ${CPACK_PIXELWELL_RAYLIB_VERSION}, and no file in packaging/ "
                        "(copyright-raylib-<release>) names the parts of others it compiles in for the copyright file")
endif()
