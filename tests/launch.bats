#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# pixelwell-launch, the menu entry's program, chooses between the two builds: pixelwell, and pixelwell-cpu in its
# place only where pixelwell ended on its no-device path (its first line "failed to get device!", status 1). Against
# stand-ins for both programs, a table of how pixelwell ends; then the real pixelwell of this tree, which here has no
# device.
# Values: src, build, cuda_program.

setup() {
    load lib/common
    load_values
    bin="$BATS_TEST_TMPDIR/bin"
    mkdir -p "$bin"
    cp "$src/packaging/pixelwell-launch" "$bin/"
    # The CPU build's stand-in says that it ran, and with what.
    printf '#!/bin/sh\necho "pixelwell-cpu ran with $# arguments"\nexit 0\n' >"$bin/pixelwell-cpu"
    chmod +x "$bin/pixelwell-cpu"
}

# stand_in_pixelwell <shell commands>: pixelwell as a script of those commands.
stand_in_pixelwell() {
    printf '#!/bin/sh\n%s\n' "$1" >"$bin/pixelwell"
    chmod +x "$bin/pixelwell"
}

# launched: runs the launcher, from a link elsewhere as a menu might; sets status, out (standard output) and err.
launched() {
    ln -sf "$bin/pixelwell-launch" "$BATS_TEST_TMPDIR/pixelwell-launch"
    status=0
    "$BATS_TEST_TMPDIR/pixelwell-launch" </dev/null >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
    out=$(cat "$BATS_TEST_TMPDIR/out") err=$(cat "$BATS_TEST_TMPDIR/err")
    printf 'status %s\nout: %s\nerr: %s\n' "$status" "$out" "$err"
}

@test "the CPU build starts only where pixelwell found no device, and every other end is passed on" {
    local row commands want_status want_out cpu
    # <pixelwell's commands>|<the launcher's status>|<its standard output>|<cpu: pixelwell-cpu ran; -: it did not, and
    # nothing is on standard error; crash: it did not, and the shell may say how pixelwell ended>
    local rows=(
        'printf "failed to get device!\nError: no CUDA-capable device is detected\n"; exit 1|0|pixelwell-cpu ran with 0 arguments|cpu'
        'printf "failed to get device!\nError: CUDA driver version is insufficient for CUDA runtime version\n"; exit 1|0|pixelwell-cpu ran with 0 arguments|cpu'
        'printf "failed to get device!\nError: x\n"; exit 2|2|failed to get device!\nError: x|-'
        'printf "failed to open window!\n"; exit 1|1|failed to open window!|-'
        'printf "failed to allocate device memory!\nError: out of memory\n"; exit 1|1|failed to allocate device memory!\nError: out of memory|-'
        'printf "Error: failed to get device!\n"; exit 1|1|Error: failed to get device!|-'
        'exit 0|0||-'
        'kill -SEGV $$|139||crash'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r commands want_status want_out cpu <<<"$row"
        stand_in_pixelwell "$commands"
        launched
        [ "$status" -eq "$want_status" ]
        [ "$out" = "$(printf '%b' "$want_out")" ]
        case $cpu in
            cpu) [[ $err == "pixelwell-launch: no usable CUDA device ("*"): starting pixelwell-cpu" ]] ;;
            crash) [[ $err != *pixelwell-cpu* ]] ;;
            *) [ -z "$err" ] ;;
        esac
    done
}

@test "without pixelwell, the launcher starts the CPU build" {
    rm -f "$bin/pixelwell"
    launched
    [ "$status" -eq 0 ]
    [ "$out" = "pixelwell-cpu ran with 0 arguments" ]
}

@test "the real pixelwell's no-device run starts the CPU build in its place" {
    [ "$cuda_program" = ON ] || skip "pixelwell is not built in this tree (PIXELWELL_CUDA_PROGRAM is OFF)"
    [ ! -e /dev/nvidia0 ] || skip "this machine has an NVIDIA device"
    cp "$build/pixelwell" "$bin/pixelwell"
    launched
    [ "$status" -eq 0 ]
    [ "$out" = "pixelwell-cpu ran with 0 arguments" ]
    [[ $err == "pixelwell-launch: no usable CUDA device ("?*"): starting pixelwell-cpu" ]]
}
