#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values and the project facts, set by load_values and project_env_read
# Set-up's recipe for Debian's raylib (scripts/lib/debian_raylib.sh), against stand-ins for the archive: the source
# packages it fetches are tests/fixtures/debian_sources, a GLFW and a raylib that record how they were built. GLFW is
# built static and X11 only and installed for raylib, raylib shared against it for its final prefix, staged whole,
# each with Debian's flags and its build folder mapped to a fixed name.
# Values: src.

setup() {
    load ../helpers/common
    load_values
    # shellcheck source=scripts/lib/debian.sh
    . "$src/scripts/lib/debian.sh"
    work="$BATS_TEST_TMPDIR/work" partial="$BATS_TEST_TMPDIR/partial"
    mkdir -p "$work" "$partial"
}

# recipe <the source packages the archive holds>: fill_raylib, with its fetches stood in for; sets status and output.
recipe() {
    # shellcheck disable=SC2016  # expanded by the inner shell
    run bash -c '
        set -euo pipefail
        root=$1 work=$2 partial=$3 sources=$4
        deps=$work/deps logs=$work/logs
        mkdir -p "$logs"
        . "$root/scripts/lib/project_env.sh"
        project_env_read "$root"
        . "$root/scripts/lib/debian.sh"
        . "$root/scripts/lib/steps.sh"
        . "$root/scripts/lib/prefixes.sh"
        . "$root/scripts/lib/private_apt.sh"
        . "$root/scripts/lib/debian_raylib.sh"
        raylib_prefix=/opt/raylib
        private_apt() { :; }
        source_versions_offered() {
            case $1 in
                raylib) echo "$raylib_built-1" ;;
                glfw3) echo "$glfw_version" ;;
            esac
        }
        # <package>=<version>: its folder of the sources, <package>-<upstream version>, where there is one.
        fetch_source() {
            local name=${2%%=*} version=${2#*=}
            [ ! -d "$sources/$name-${version%-*}" ] || cp -r "$sources/$name-${version%-*}" "$1/"
        }
        raylib_settings
        fill_raylib "$partial" "$work"
        cat "$partial/lib/libraylib.so"
    ' - "$src" "$work" "$partial" "$1"
    echo "status $status"
    echo "$output"
}

@test "GLFW is built static for raylib, raylib shared against it for its prefix, each with the flags, staged whole" {
    recipe "$src/tests/fixtures/debian_sources"
    [ "$status" -eq 0 ]
    local built
    built=$(tail -n 1 <<<"$output")
    [[ $built == "raylib: BUILD_SHARED_LIBS=ON USE_EXTERNAL_GLFW=ON LIBDIR=lib PREFIX=/opt/raylib C_FLAGS="* ]]
    grep -q -x "glfw: BUILD_SHARED_LIBS=OFF C_FLAGS=.*-ffile-prefix-map=$work=/usr/src/raylib-build" <<<"$output"
    [[ $built == *"-ffile-prefix-map=$work=/usr/src/raylib-build"* ]]
    [[ $built == *"$(debian_build_flag CFLAGS)"* ]]
    # Nothing but the staged prefix: the DESTDIR's own folders are not in it.
    [ "$(cd "$partial" && find . -type f | sort)" = "./lib/libraylib.so" ]
}

@test "source packages that unpack to no folder of their names stop the recipe, saying so" {
    mkdir -p "$BATS_TEST_TMPDIR/none"
    recipe "$BATS_TEST_TMPDIR/none"
    [ "$status" -eq 1 ]
    [[ $output == *"step 'unpack the source packages' failed: no raylib-* or glfw3-* folder"* ]]
}

@test "the archive's tools are asked in the folder given, and their answers read: apt-get source and download, apt-cache" {
    local bin="$BATS_TEST_TMPDIR/bin" into="$BATS_TEST_TMPDIR/into"
    mkdir -p "$bin" "$into"
    # Stand-ins that say where and how they were asked, and answer as the archive's tools do.
    # shellcheck disable=SC2016  # the stand-ins' own expansions
    printf '%s\n' '#!/bin/sh' 'echo "$*" >"$PWD/asked"' >"$bin/apt-get"
    # shellcheck disable=SC2016
    printf '%s\n' '#!/bin/sh' 'case $1 in' \
        'showsrc) printf "Package: raylib\nVersion: 6.0+ds-10\nBinary: x\n\nVersion: 5.5+ds-1\n\nVersion: 6.0+ds-2\n\nVersion: 6.0+ds-2\n" ;;' \
        'madison) printf " nvidia-cuda-dev | 12.4.127~12.4.1-2 | http://mirror trixie/non-free amd64 Packages\n nvidia-cuda-dev | 12.4.127~12.4.1-1 | http://mirror sid/non-free amd64 Packages\n" ;;' \
        'esac' >"$bin/apt-cache"
    chmod +x "$bin/apt-get" "$bin/apt-cache"
    # shellcheck source=scripts/lib/private_apt.sh
    . "$src/scripts/lib/private_apt.sh"
    mkdir "$BATS_TEST_TMPDIR/elsewhere"
    cd "$BATS_TEST_TMPDIR/elsewhere"
    PATH="$bin:$PATH" fetch_source "$into" raylib=6.0+ds-2
    [ "$(cat "$into/asked")" = "source raylib=6.0+ds-2" ]
    PATH="$bin:$PATH" download_package "$into" nvidia-cuda-dev=12.4.127~12.4.1-2
    [ "$(cat "$into/asked")" = "download nvidia-cuda-dev=12.4.127~12.4.1-2" ]
    [ ! -e "$BATS_TEST_TMPDIR/elsewhere/asked" ]
    # In version order, each once.
    [ "$(PATH="$bin:$PATH" source_versions_offered raylib)" = "5.5+ds-1 6.0+ds-2 6.0+ds-10 " ]
    [ "$(PATH="$bin:$PATH" binary_versions_offered nvidia-cuda-dev)" = "12.4.127~12.4.1-2 12.4.127~12.4.1-1 " ]
}
