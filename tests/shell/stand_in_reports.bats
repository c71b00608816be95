#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# The CPU stand-in's reports (CPU_RUNTIME_STATS, CPU_RUNTIME_TRACE) where they cannot be had: a FIFO, which would
# block the program before main, is refused at once; a file whose writes fail (a full file system) ends the program
# with status 2 at exit, its line naming the report. pixelwell-cpu on its no-device path, which needs no X display.
# Values: build.

setup() {
    load ../helpers/common
    load_values
    program="$build/pixelwell-cpu"
    [ -x "$program" ] || skip "no pixelwell-cpu in this tree"
}

@test "a report that names a FIFO is refused at once, and the program never waits on it" {
    local setting
    mkfifo "$BATS_TEST_TMPDIR/fifo"
    for setting in CPU_RUNTIME_STATS CPU_RUNTIME_TRACE; do
        run timeout 10 env CPU_RUNTIME_NO_DEVICE=1 "$setting=$BATS_TEST_TMPDIR/fifo" "$program"
        echo "$setting: status $status: $output"
        [ "$status" -eq 2 ]
        [ "$output" = "cpu runtime: bad $setting=\"$BATS_TEST_TMPDIR/fifo\": not a regular file, nor /dev/null" ]
    done
}

@test "a report whose writes fail ends the program with status 2 and a line naming it" {
    local setting full
    need_mount_namespace "a full file system of the case's own"
    for setting in CPU_RUNTIME_STATS CPU_RUNTIME_TRACE; do
        full="$BATS_TEST_TMPDIR/full"
        mkdir -p "$full"
        # A file system of 64 kB, filled but for the report's file, made before the run.
        # shellcheck disable=SC2016  # expanded by the inner shell
        run "${mount_namespace[@]}" bash -c 'mount -t tmpfs -o size=64k full "$1" &&
            : >"$1/report" && { dd if=/dev/zero of="$1/filler" bs=4k 2>/dev/null || true; } &&
            env CPU_RUNTIME_NO_DEVICE=1 "$2=$1/report" "$3"' - "$full" "$setting" "$program"
        echo "$setting: status $status: $output"
        [ "$status" -eq 2 ]
        [ "$(tail -n 1 <<<"$output")" = "cpu runtime: could not write $setting=\"$full/report\": No space left on device" ]
        # The program's own output came first, whole.
        [ "$(head -n 1 <<<"$output")" = "failed to get device!" ]
        [ -z "$(findmnt -n -o TARGET --target "$full" | grep -F "$full" || true)" ]
        rmdir "$full"
    done
}
