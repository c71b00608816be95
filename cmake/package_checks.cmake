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
# Last, the program as built must hold what the package says of it and nothing else: machine code and PTX for that architecture alone.
if(CPACK_PIXELWELL_CUDA_PROGRAM)
    if(NOT CPACK_PIXELWELL_CUOBJDUMP)
        message(FATAL_ERROR "pixelwell's package carries pixelwell's device code for architecture "
                            "${CPACK_PIXELWELL_PROJECT_CUDA_ARCHITECTURE} alone, and no cuobjdump was found beside "
                            "the toolkit to check it with")
    endif()
    set(pixelwell_device_code "")
    foreach(pixelwell_form IN ITEMS elf ptx)
        execute_process(COMMAND "${CPACK_PIXELWELL_CUOBJDUMP}" --list-${pixelwell_form} "${CPACK_PIXELWELL_PROGRAM_FILE}"
            OUTPUT_VARIABLE pixelwell_listing ERROR_VARIABLE pixelwell_listing RESULT_VARIABLE pixelwell_status
            TIMEOUT 60)
        string(REGEX MATCHALL "[.]sm_[0-9]+[a-z]?[.](cubin|ptx)" pixelwell_forms "${pixelwell_listing}")
        if(NOT pixelwell_status EQUAL 0 OR NOT pixelwell_forms)
            message(FATAL_ERROR "pixelwell's package carries pixelwell's device code, and cuobjdump found no "
                                "${pixelwell_form} code in ${CPACK_PIXELWELL_PROGRAM_FILE}: ${pixelwell_listing}")
        endif()
        list(APPEND pixelwell_device_code ${pixelwell_forms})
    endforeach()
    list(REMOVE_DUPLICATES pixelwell_device_code)
    list(SORT pixelwell_device_code)
    set(pixelwell_wanted .sm_${CPACK_PIXELWELL_PROJECT_CUDA_ARCHITECTURE}.cubin
                         .sm_${CPACK_PIXELWELL_PROJECT_CUDA_ARCHITECTURE}.ptx)
    if(NOT pixelwell_device_code STREQUAL pixelwell_wanted)
        list(TRANSFORM pixelwell_device_code REPLACE "^[.]" "")
        list(JOIN pixelwell_device_code ", " pixelwell_device_code)
        message(FATAL_ERROR "pixelwell's package carries pixelwell with machine code and PTX for architecture "
                            "${CPACK_PIXELWELL_PROJECT_CUDA_ARCHITECTURE} alone, which its description, Suggests and "
                            "launcher speak of; ${CPACK_PIXELWELL_PROGRAM_FILE} holds ${pixelwell_device_code}: build "
                            "the package with scripts/package")
    endif()
endif()
