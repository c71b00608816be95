# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE, cmake/package.cmake): a Debian package installs into /usr,
# and a tree configured for another prefix (CMake's default, /usr/local, is the local administrator's) would make a
# package of that folder. Refused, saying how to configure the tree.
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "pixelwell's package installs into /usr, and this tree is configured for "
                        "${CPACK_PACKAGING_INSTALL_PREFIX}: configure it with -DCMAKE_INSTALL_PREFIX=/usr "
                        "(as scripts/package does), then run cpack again")
endif()
