#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# scripts/libexec/with_xvfb, which the whole-program tests and the benchmarks run under: the command sees the private
# server and no other display, and whatever way it ends (by itself, failing, or with with_xvfb told to stop) the
# command's processes, the server and the scratch folder are gone.
# Values: src.

setup() {
    load ../helpers/common
    load_values
    command -v Xvfb >/dev/null || unavailable "no Xvfb (xvfb)"
    scratch=$BATS_TEST_TMPDIR/tmp
    mkdir -p "$scratch"
}

# Each case's TMPDIR, where with_xvfb keeps its scratch folder, is empty again at the end.
teardown() {
    [ -z "$(ls -A "$scratch" 2>/dev/null)" ] || {
        echo "left in TMPDIR: $(ls -A "$scratch")"
        return 1
    }
}

@test "the command sees the private server's display and no other's cookies, and its status is with_xvfb's" {
    local status_wanted
    for status_wanted in 0 3; do
        # shellcheck disable=SC2016  # the inner shell's own expansions
        run env TMPDIR="$scratch" DISPLAY=:4242 XAUTHORITY=/nonexistent/cookies "$src/scripts/libexec/with_xvfb" \
            bash -c 'echo "display=$DISPLAY xauthority=${XAUTHORITY-unset} log=$XVFB_LOG"; [ -f "$XVFB_LOG" ] || exit 9
                     exit "$1"' _ "$status_wanted"
        echo "$output"
        [ "$status" -eq "$status_wanted" ]
        [[ $output =~ display=:[0-9]+\ xauthority=unset\ log=$scratch/ ]]
        [[ $output != *display=:4242* ]]
    done
}

@test "a server that does not start is said so on standard error, with its log, and the command is not run" {
    local stand_ins="$BATS_TEST_TMPDIR/stand-ins" status=0
    mkdir -p "$stand_ins"
    printf '#!/bin/sh\necho "(EE) no screens found"\nexit 1\n' >"$stand_ins/Xvfb"
    chmod +x "$stand_ins/Xvfb"
    env TMPDIR="$scratch" PATH="$stand_ins:$PATH" "$src/scripts/libexec/with_xvfb" touch "$BATS_TEST_TMPDIR/ran" \
        >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
    cat "$BATS_TEST_TMPDIR/out" "$BATS_TEST_TMPDIR/err"
    [ "$status" -eq 1 ]
    [ "$(cat "$BATS_TEST_TMPDIR/err")" = "$(printf 'with_xvfb: Xvfb did not start:\n(EE) no screens found')" ]
    [ ! -s "$BATS_TEST_TMPDIR/out" ]
    [ ! -e "$BATS_TEST_TMPDIR/ran" ]
}

@test "a server that ends while the command runs is said so on standard error with its log, and the status kept" {
    local stand_ins="$BATS_TEST_TMPDIR/stand-ins" status=0
    mkdir -p "$stand_ins"
    # A server that says its display and ends at once.
    printf '#!/bin/sh\necho 99 >&3\necho "(EE) gone"\nexit 0\n' >"$stand_ins/Xvfb"
    chmod +x "$stand_ins/Xvfb"
    env TMPDIR="$scratch" PATH="$stand_ins:$PATH" "$src/scripts/libexec/with_xvfb" sh -c 'sleep 1; exit 3' \
        </dev/null >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
    cat "$BATS_TEST_TMPDIR/out" "$BATS_TEST_TMPDIR/err"
    [ "$status" -eq 3 ]
    [ "$(cat "$BATS_TEST_TMPDIR/err")" = "$(printf 'with_xvfb: Xvfb (display :99) ended while the command ran; its log:\n(EE) gone')" ]
    [ ! -s "$BATS_TEST_TMPDIR/out" ]
}

@test "a TERM, INT or HUP to with_xvfb alone ends it at once, the command and the server with it" {
    local signal run
    for signal in TERM INT HUP; do
        set -m
        # shellcheck disable=SC2016  # the inner shell's own expansions
        TMPDIR="$scratch" "$src/scripts/libexec/with_xvfb" bash -c 'touch "$1"; exec sleep 60' _ "$scratch/started" &
        run=$!
        set +m
        for _ in $(seq 100); do [ -e "$scratch/started" ] && break; sleep 0.1; done
        [ -e "$scratch/started" ]
        rm "$scratch/started"
        ends_at_once "$signal" "$run" 3000
    done
}
