#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# scripts/setup on a Debian release it does not support, whatever the release's codename: it says so in its own words
# where it has to fetch, and ends with status 1. The release is the one /etc/os-release names, replaced in a mount
# namespace of the case's own; the run is of a copy of the source without .deps/, so that set-up has raylib to fetch,
# with stand-ins for the host's package tools first on PATH: every package reported installed, and a call of apt-get,
# apt or sudo, which would change the host, fails the case.
# Values: src.

setup() {
    load ../helpers/common
    load_values
    need_mount_namespace "a mount namespace of its own"
    copy="$BATS_TEST_TMPDIR/src"
    copy_source "$copy"
    # No raylib 4.5 to be had, so that set-up goes on to the raylib it fetches from Debian's archive.
    export PIXELWELL_RAYLIB_SOURCE="$BATS_TEST_TMPDIR/no-such-archive.tar.gz"
    tools_log="$BATS_TEST_TMPDIR/tools.log"
    package_tools_stood_in "$BATS_TEST_TMPDIR/stand-ins" "$tools_log"
}

# setup_on <os-release text>: scripts/setup program, with /etc/os-release saying that; sets status and output.
setup_on() {
    printf '%b' "$1" >"$BATS_TEST_TMPDIR/os-release"
    # shellcheck disable=SC2016  # expanded by the inner shell
    run "${mount_namespace[@]}" env PATH="$BATS_TEST_TMPDIR/stand-ins:$PATH" bash -c \
        'mount --bind "$1" /etc/os-release && exec "$2/scripts/setup" program </dev/null' - \
        "$BATS_TEST_TMPDIR/os-release" "$copy"
    echo "$output"
    package_tools_not_called "$tools_log"
}

@test "set-up on a release it does not support says so, whatever the codename" {
    local codename
    for codename in kali-rolling sid "jammy.1" "a b" ""; do
        setup_on "ID=debian\nVERSION_CODENAME=\"$codename\"\n"
        [ "$status" -eq 1 ]
        [[ $output == *"this is Debian '${codename:-unknown}'"* ]]
        [[ $output != *"invalid variable name"* ]]
        [[ $output != *"bad substitution"* ]]
    done
}

@test "where there is no /etc/os-release, the release's codename is nothing, and nothing is said of it" {
    # shellcheck disable=SC2016  # expanded by the inner shell
    run "${mount_namespace[@]}" bash -c 'mount -t tmpfs none /etc && . "$1/scripts/lib/debian.sh" && host_codename' - \
        "$copy"
    echo "status $status: '$output'"
    [ "$status" -eq 0 ]
    [ -z "$output" ]
}

@test "where set-up stops, scripts/run stops with it, its status, and builds nothing" {
    printf 'ID=debian\nVERSION_CODENAME=kali-rolling\n' >"$BATS_TEST_TMPDIR/os-release"
    # shellcheck disable=SC2016  # expanded by the inner shell
    run "${mount_namespace[@]}" env PATH="$BATS_TEST_TMPDIR/stand-ins:$PATH" bash -c \
        'mount --bind "$1" /etc/os-release && exec "$2/scripts/run" </dev/null' - "$BATS_TEST_TMPDIR/os-release" "$copy"
    echo "$output"
    package_tools_not_called "$tools_log"
    [ "$status" -eq 1 ]
    [[ $output == *"this is Debian 'kali-rolling'"* ]]
    [[ $output != *"run: "* ]]
    [ -z "$(compgen -G "$copy/build-run*")" ]
}
