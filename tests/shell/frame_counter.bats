#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# The frame counter (tests/helpers/frame_counter.cpp), preloaded into a program that makes each raylib call it notes
# once, on a private X server: each call is noted under its own name with its own value, in the order made, and handed
# on to raylib's function of that name (a rate of 1 frame a second where the exit key's 1 went to SetTargetFPS).
# Values: src, program, counter.

setup() {
    load ../helpers/common
    load_values
    command -v Xvfb >/dev/null || unavailable "no Xvfb (xvfb)"
}

@test "each call is noted under its own name and handed on to raylib's function of that name" {
    local report="$BATS_TEST_TMPDIR/report" start
    start=$(date +%s%N)
    # AddressSanitizer (build-asan/) wants its runtime first among the libraries, and the counter calls nothing it
    # checks; what the GL driver keeps at exit is no leak of the fixture's, which is not what is tested here.
    run "$src/scripts/libexec/with_xvfb" env FRAME_COUNTER="$report" LD_PRELOAD="$counter" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0" "$program"
    echo "status $status: $output"
    cat "$report"
    [ "$status" -eq 0 ]
    [ "$(sed -n 1p "$report")" = 3 ]
    [ "$(sed -n 3p "$report")" = "raylib: SetTraceLogLevel(4); SetConfigFlags(128); InitWindow(64, 48, raylib settings); SetWindowState(256); SetTargetFPS(1000); SetExitKey(1);" ]
    # Three frames at 1000 a second, not at the one a second SetTargetFPS(1) would hold them to.
    [ $((($(date +%s%N) - start) / 1000000)) -lt "$(load_scaled 1800)" ]
}
