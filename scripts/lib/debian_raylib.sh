# shellcheck shell=bash
# shellcheck disable=SC2154  # the facts and set-up's settings (root, deps, logs, ...), set by scripts/setup
# shellcheck disable=SC2034  # settings read by scripts/setup and the other recipes
# Set-up's recipe for Debian's raylib and the GLFW it needs (sourced by scripts/setup).
# Both raylibs, and the GLFW in each, are built with Debian's hardening flags (debian_build_flag, scripts/lib/debian.sh),
# which name no folder, so that a recipe does not depend on where it was built. Set once the packages, dpkg-dev among
# them, are installed (raylib_settings).

# raylib built from Debian's sources, with the GLFW it needs: X11 only, as a static position-independent library linked into
# libraylib.so, so that the system's GLFW 3.3 can never be loaded in its place; raylib on its GLFW desktop platform,
# GLFW's symbols private to the library. raylib 4.5 (below) is built with its Makefile, GLFW folded in, with the same
# flags.
raylib_settings() {
    local cflags ldflags mapped_cflags
    # The folder each is built in (@FOLDER@, put in as it is built, so that the recipe names no folder) mapped to a name
    # of its own, in the debugging data and in __FILE__: the library is then the same wherever the checkout lies, down
    # to its build ID, which is taken over the debugging data too.
    cflags="$(debian_build_flag CFLAGS) $(debian_build_flag CPPFLAGS)"
    ldflags=$(debian_build_flag LDFLAGS)
    mapped_cflags="$cflags -ffile-prefix-map=@FOLDER@=/usr/src/raylib-build"
    glfw_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        -DGLFW_BUILD_WAYLAND=OFF -DGLFW_BUILD_X11=ON -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF
        -DGLFW_BUILD_DOCS=OFF "-DCMAKE_C_FLAGS=$mapped_cflags")
    # shellcheck disable=SC2054  # the linker flag's commas are its own
    raylib_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DPLATFORM=Desktop -DUSE_EXTERNAL_GLFW=ON
        -DOpenGL_GL_PREFERENCE=GLVND -DBUILD_EXAMPLES=OFF "-DCMAKE_C_FLAGS=$mapped_cflags"
        "-DCMAKE_SHARED_LINKER_FLAGS=-Wl,--exclude-libs,ALL $ldflags" -DCMAKE_INSTALL_LIBDIR=lib)
    raylib_recipe="raylib $raylib_built ($raylib_suite) ${raylib_options[*]}
glfw $glfw_version ($glfw_suite) ${glfw_options[*]}"
    raylib45_make=(PLATFORM=PLATFORM_DESKTOP RAYLIB_LIBTYPE=SHARED
        "CUSTOM_CFLAGS=$cflags -ffile-prefix-map=@FOLDER@=/usr/src/$raylib45_top"
        "CUSTOM_LDFLAGS=$ldflags")
    raylib45_recipe="raylib 4.5.0 $(file_sha256 "$root/$raylib45_sums") make ${raylib45_make[*]}"
}

fill_raylib() {
    local partial=$1 work=$2 version offered raylib_src glfw_src jobs
    mkdir -p "$work/src"
    jobs=$(nproc)
    private_apt "fetch the raylib and GLFW sources"
    # The archive moves on: where it no longer offers the pinned raylib, the newest of the same major release will do;
    # a new major release is the project's to take up, by the fact.
    offered=$(source_versions_offered raylib)
    # shellcheck disable=SC2086  # one version a word
    version=$(pick_source_version "$raylib_built" "$raylib_minimum" $offered)
    [ -n "$version" ] || fail "find raylib $raylib_built" \
        "$raylib_suite offers raylib ${offered:-nothing }and no raylib ${raylib_built%%.*}.x of $raylib_minimum or later; set raylib_built in project.env to the version to build"
    [ "$(upstream_of "$version")" = "$raylib_built" ] ||
        say "raylib $raylib_built is no longer offered by $raylib_suite: building raylib $version, the newest raylib ${raylib_built%%.*}.x it offers"
    require_offered glfw3 "$glfw_version" "$(source_versions_offered glfw3)"
    step "fetch the raylib $version source package" fetch_source "$work/src" "raylib=$version"
    step "fetch the GLFW $glfw_version source package" fetch_source "$work/src" "glfw3=$glfw_version"
    raylib_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'raylib-*' -print -quit)
    glfw_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'glfw3-*' -print -quit)
    if [ -z "$raylib_src" ] || [ -z "$glfw_src" ]; then
        fail "unpack the source packages" "no raylib-* or glfw3-* folder"
    fi

    step "configure GLFW" cmake -S "$glfw_src" -B "$work/glfw" "${glfw_options[@]//@FOLDER@/$work}" \
        -DCMAKE_INSTALL_PREFIX="$work/glfw-install"
    step "build GLFW" cmake --build "$work/glfw" -j "$jobs"
    step "install GLFW for the raylib build" cmake --install "$work/glfw"
    # Configured for its final prefix, which its package files name; installed under DESTDIR, then staged.
    step "configure raylib" cmake -S "$raylib_src" -B "$work/raylib" "${raylib_options[@]//@FOLDER@/$work}" \
        -DCMAKE_PREFIX_PATH="$work/glfw-install" -DCMAKE_INSTALL_PREFIX="$raylib_prefix"
    step "build raylib" cmake --build "$work/raylib" -j "$jobs"
    step "install raylib" env DESTDIR="$work/destdir" cmake --install "$work/raylib"
    cp -a "$work/destdir$raylib_prefix/." "$partial/"
}

# raylib_installed: whether the build's own search, with the same raylib_ROOT and CMAKE_PREFIX_PATH, finds a raylib
# 4.5 or later that set-up did not build, which the build then takes; it says which. The search writes the prefix it
# found into a file.
raylib_installed() {
    local result="$logs/find-raylib.result" found="" line
    rm -f "$result"
    if cmake -Draylib_result="$result" -P "$root/scripts/libexec/which_raylib.cmake" >"$logs/find-raylib.log" 2>&1; then
        found=$(head -n 1 "$result")
    fi
    if [ -n "$found" ] && [ "$found" != "$raylib_prefix" ] && [ "$found" != "$raylib45_prefix" ]; then
        while IFS= read -r line; do say "${line#-- }"; done < <(grep '^-- ' "$logs/find-raylib.log")
        return 0
    fi
    if [ -n "$found" ]; then
        say "no raylib $raylib_minimum or later on the system, besides set-up's own in $found (the search:" \
            "$logs/find-raylib.log)"
    else
        say "no raylib $raylib_minimum or later on the system (the search: $logs/find-raylib.log)"
    fi
    return 1
}

# Debian's raylib, the one built where raylib 4.5 cannot be had, and the one the default test tree takes.
ensure_raylib() {
    build_prefix "raylib $raylib_built" "$raylib_prefix" "$raylib_recipe" fill_raylib
}
