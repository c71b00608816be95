#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# pixelwell installed into a scratch prefix and started from there: it must load (raylib found, no CUDA runtime
# library needed) and, on a machine without a GPU, take its no-device path. The libraries it names itself are checked
# on the linked program (tests/linked_program.bats).
# Values: build (the build folder), cuda_program (whether pixelwell is built there: ON or OFF).

setup() {
    load lib/common
    load_values
    [ "$cuda_program" = ON ] || skip "pixelwell is not built in this tree (PIXELWELL_CUDA_PROGRAM is OFF)"
    prefix="$BATS_TEST_TMPDIR/prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    program="$prefix/bin/pixelwell"
    [ -x "$program" ]
}

@test "the installed program finds every library it loads, and loads no CUDA runtime library" {
    libraries=$(ldd "$program")
    echo "$libraries"
    run grep -c -E 'not found' <<<"$libraries"
    [ "$output" = 0 ]
    run grep -c libcudart <<<"$libraries"
    [ "$output" = 0 ]
}

@test "without a device, the installed program says so in two lines and exits with status 1" {
    [ ! -e /dev/nvidia0 ] || skip "this machine has an NVIDIA device"
    status=0
    env -u DISPLAY "$program" </dev/null >"$BATS_TEST_TMPDIR/stdout" 2>"$BATS_TEST_TMPDIR/stderr" || status=$?
    echo "status $status, stdout:"
    cat "$BATS_TEST_TMPDIR/stdout"
    [ "$status" -eq 1 ]
    mapfile -t lines <"$BATS_TEST_TMPDIR/stdout"
    [ "${#lines[@]}" -eq 2 ]
    [ "${lines[0]}" = "failed to get device!" ]
    [[ ${lines[1]} =~ ^Error:\ .+ ]]
    [ "$(tail -c 1 "$BATS_TEST_TMPDIR/stdout" | od -An -c | tr -d ' ')" = '\n' ]
    [ ! -s "$BATS_TEST_TMPDIR/stderr" ]
}
