#!/usr/bin/env bats
# shellcheck disable=SC2154,SC2030,SC2031  # the values, set by load_values; each case sets nvidia-smi's for itself
# pixelwell-launch, the menu entry's program, chooses between the two builds: pixelwell, and pixelwell-cpu in its
# place only where pixelwell cannot run here: it ended on its no-device path ("failed to get device!", status 1), or
# its first launch failed for a driver too old for its PTX or device code that does not fit the GPU, or nvidia-smi
# says beforehand that the driver is too old for every GPU there. Against stand-ins for both programs and for
# nvidia-smi, a table of how pixelwell ends and one of what nvidia-smi answers; its own options; then the real
# pixelwell of this tree, which here has no device.
# Values: src, build, cuda_program, version.

# A case that fails part way leaves nothing running: the launcher it started in a group of its own ends with it.
teardown() {
    [ -z "${started_group:-}" ] || kill -KILL -- "-$started_group" 2>/dev/null || true
}

setup() {
    load ../helpers/common
    load_values
    bin="$BATS_TEST_TMPDIR/bin" smi="$BATS_TEST_TMPDIR/smi"
    mkdir -p "$bin" "$smi"
    cp "$build/pixelwell-launch" "$bin/"
    # nvidia-smi's stand-in answers --query-gpu=<fields> --format=csv,noheader, the fields in the order asked, for the
    # GPUs of SMI_GPUS (<driver_version>/<compute_cap>/<name>, separated by ";"); SMI_FAILS makes it fail as nvidia-smi
    # does without a driver, and SMI_FIELDS limits the fields it knows, as an older one does.
    cat >"$smi/nvidia-smi" <<'SMI'
#!/bin/sh
if [ -n "$SMI_FAILS" ]; then echo "$SMI_FAILS"; exit 9; fi
fields="" format=""
for a; do
    case $a in
        --query-gpu=*) fields=${a#*=} ;;
        --format=csv,noheader) format=1 ;;
        *) echo "stand-in nvidia-smi: not answered: $a"; exit 2 ;;
    esac
done
[ -n "$fields" ] && [ -n "$format" ] || { echo "stand-in nvidia-smi: no --query-gpu or --format"; exit 2; }
printf '%s\n' "$SMI_GPUS" | tr ';' '\n' | while IFS=/ read -r driver capability name; do
    line=""
    for field in $(echo "$fields" | tr ',' ' '); do
        case ,${SMI_FIELDS:-driver_version,compute_cap,name}, in *,"$field",*) ;; *) field=unknown ;; esac
        case $field in
            driver_version) value=$driver ;;
            compute_cap) value=$capability ;;
            name) value=$name ;;
            *) echo "Field \"$field\" is not a valid field to query."; exit 2 ;;
        esac
        line="${line:+$line, }$value"
    done
    echo "$line"
done
SMI
    chmod +x "$smi/nvidia-smi"
    # The CPU build's stand-in says that it ran, and with what.
    printf '#!/bin/sh\necho "pixelwell-cpu ran with $# arguments"\nexit 0\n' >"$bin/pixelwell-cpu"
    chmod +x "$bin/pixelwell-cpu"
}

# stand_in_pixelwell <shell commands>: pixelwell as a script of those commands, which marks that it ran.
stand_in_pixelwell() {
    printf '#!/bin/sh\ntouch "%s"\n%s\n' "$BATS_TEST_TMPDIR/pixelwell-ran" "$1" >"$bin/pixelwell"
    chmod +x "$bin/pixelwell"
}

# launched [<argument>...]: runs the launcher, from a link elsewhere as a menu might, with nvidia-smi's stand-in on
# PATH; sets status, out (standard output), err, and ran (yes where pixelwell ran).
launched() {
    ln -sf "$bin/pixelwell-launch" "$BATS_TEST_TMPDIR/pixelwell-launch"
    rm -f "$BATS_TEST_TMPDIR/pixelwell-ran"
    status=0
    PATH="$smi:$PATH" "$BATS_TEST_TMPDIR/pixelwell-launch" "$@" </dev/null >"$BATS_TEST_TMPDIR/out" \
        2>"$BATS_TEST_TMPDIR/err" || status=$?
    out=$(cat "$BATS_TEST_TMPDIR/out") err=$(cat "$BATS_TEST_TMPDIR/err") ran=no
    [ ! -e "$BATS_TEST_TMPDIR/pixelwell-ran" ] || ran=yes
    printf 'status %s\nout: %s\nerr: %s\npixelwell ran: %s\n' "$status" "$out" "$err" "$ran"
}

@test "the CPU build starts only where pixelwell found no device or its driver cannot run it, and every other end is passed on" {
    local row commands want_status want_out cpu
    # <pixelwell's commands>|<the launcher's status>|<its standard output>|<cpu: pixelwell-cpu ran for want of a device;
    # driver: it ran, as the driver cannot run pixelwell's device code; -: it did not, and nothing is on standard error;
    # crash: it did not, and the shell may say how pixelwell ended>
    local ptx="the provided PTX was compiled with an unsupported toolchain." image="no kernel image is available for execution on the device"
    export SMI_GPUS="535.183.01/8.6/NVIDIA GeForce RTX 3060" SMI_FAILS="NVIDIA-SMI has failed"
    local rows=(
        'printf "failed to get device!\nError: no CUDA-capable device is detected\n"; exit 1|0|pixelwell-cpu ran with 0 arguments|cpu'
        'printf "failed to get device!\nError: CUDA driver version is insufficient for CUDA runtime version\n"; exit 1|0|pixelwell-cpu ran with 0 arguments|cpu'
        'printf "failed to get device!\nError: x\n"; exit 2|2|failed to get device!\nError: x|-'
        'printf "failed to open window!\n"; exit 1|1|failed to open window!|-'
        'printf "failed to allocate device memory!\nError: out of memory\n"; exit 1|1|failed to allocate device memory!\nError: out of memory|-'
        'printf "Error: failed to get device!\n"; exit 1|1|Error: failed to get device!|-'
        "printf \"failed to launch kernel!\\nError: $ptx\\n\"; exit 1|0|pixelwell-cpu ran with 0 arguments|driver"
        "printf \"failed to launch kernel!\\nError: $image\\n\"; exit 1|0|pixelwell-cpu ran with 0 arguments|driver"
        "printf \"failed to launch kernel!\\nError: $ptx\\n\"; exit 2|2|failed to launch kernel!\\nError: $ptx|-"
        "printf \"failed to synchronize device!\\nError: $image\\n\"; exit 1|1|failed to synchronize device!\\nError: $image|-"
        'printf "failed to launch kernel!\nError: unspecified launch failure\n"; exit 1|1|failed to launch kernel!\nError: unspecified launch failure|-'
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
            driver)
                [[ $err == "pixelwell-launch: the NVIDIA driver cannot run pixelwell's device code on this GPU ("* ]]
                [[ $err == *"($ptx): "* || $err == *"($image): "* ]]
                [[ $err == *" a driver of the $project_cuda_driver_series series or later: starting pixelwell-cpu" ]]
                ;;
            crash) [[ $err != *pixelwell-cpu* ]] ;;
            *) [ -z "$err" ] ;;
        esac
    done
}

@test "nvidia-smi's answer starts the CPU build directly where the driver is too old for every GPU there" {
    local row gpus fields want_ran
    # Drivers around the series the PTX needs: one well before it, the last before it, its first, one well after.
    local series=$project_cuda_driver_series
    local old="$((series - 15)).183.01" under="$((series - 1)).99" at="$series.54.14" newer="$((series + 20)).86.16"
    stand_in_pixelwell 'exit 0'
    # <the GPUs nvidia-smi names, or fails: it fails><the fields it knows, or -: all three>|<pixelwell ran: yes|no>
    local rows=(
        "$old/8.6/NVIDIA GeForce RTX 3060|-|no"
        "$under/8.6/NVIDIA GeForce RTX 3060|-|no"
        "$at/8.6/NVIDIA GeForce RTX 3060|-|yes"
        "$newer/12.0/NVIDIA GeForce RTX 5090|-|yes"
        "$old/5.2/NVIDIA GeForce GTX 970|-|yes"
        "$old/5.3/NVIDIA Jetson TX1|-|yes"
        "$old/5.0/NVIDIA GeForce GTX 750 Ti|-|no"
        "$old/6.1/NVIDIA GeForce GTX 1080;$old/7.5/Tesla T4|-|no"
        "$old/6.1/NVIDIA GeForce GTX 1080;$old/5.2/NVIDIA GeForce GTX 970|-|yes"
        "$old/5.2/NVIDIA GeForce GTX 970;$old/6.1/NVIDIA GeForce GTX 1080|-|yes"
        "$old/8.6/NVIDIA GeForce RTX 3060|driver_version,name|yes"
        "N/A/8.6/NVIDIA GeForce RTX 3060|-|yes"
        "$old/[N/A]/NVIDIA GeForce RTX 3060|-|yes"
        "|-|yes"
        "fails|-|yes"
    )
    # The old driver's row once more, with nvidia-smi beside the launcher rather than on PATH, as in /usr/bin.
    rows+=("beside:${rows[0]}")
    for row in "${rows[@]}"; do
        if [[ $row == beside:* ]]; then
            row=${row#beside:}
            mv "$smi/nvidia-smi" "$bin/nvidia-smi"
        fi
        IFS='|' read -r gpus fields want_ran <<<"$row"
        echo "nvidia-smi: $gpus ($fields)"
        SMI_FAILS="" SMI_GPUS=$gpus SMI_FIELDS=""
        [ "$gpus" != fails ] || SMI_FAILS="NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver."
        [ "$fields" = - ] || SMI_FIELDS=$fields
        export SMI_FAILS SMI_GPUS SMI_FIELDS
        launched
        [ "$ran" = "$want_ran" ]
        [ "$status" -eq 0 ]
        if [ "$want_ran" = no ]; then
            [ "$out" = "pixelwell-cpu ran with 0 arguments" ]
            local first=${gpus%%;*}
            [[ $err == "pixelwell-launch: NVIDIA driver ${first%%/*} is older than the $project_cuda_driver_series series, which pixelwell needs on "*" (compute capability "*"): starting pixelwell-cpu" ]]
        else
            [ -z "$out" ]
            [ -z "$err" ]
        fi
    done
}

@test "the launcher answers --help and --version, and refuses any other argument, without starting a program" {
    local row args want_status stream want
    stand_in_pixelwell 'exit 0'
    # <arguments>|<status>|<out or err: where it answers>|<the first line of the answer>
    local rows=(
        "--help|0|out|usage: pixelwell-launch [--help | --version]"
        "--version|0|out|pixelwell-launch $version"
        "--bogus|2|err|pixelwell-launch: unknown argument '--bogus'"
        "--help --version|2|err|pixelwell-launch: --help takes no other argument"
        "--version --help|2|err|pixelwell-launch: --version takes no other argument"
        "-v|2|err|pixelwell-launch: unknown argument '-v'"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r args want_status stream want <<<"$row"
        # shellcheck disable=SC2086  # the arguments, a word each
        launched $args
        [ "$status" -eq "$want_status" ]
        [ "$ran" = no ]
        if [ "$stream" = out ]; then
            [ "$(head -n 1 <<<"$out")" = "$want" ]
            [ -z "$err" ]
        else
            [ "$(head -n 1 <<<"$err")" = "$want" ]
            [ -z "$out" ]
            [ "$(sed -n 2p <<<"$err")" = "usage: pixelwell-launch [--help | --version]" ]
        fi
        [[ $out != *pixelwell-cpu\ ran* ]]
    done
    # The help says when pixelwell-cpu runs in pixelwell's place, with the facts' driver series and machine code.
    launched --help
    local folded
    folded=$(tr -s '\n' ' ' <<<"$out")
    [[ $folded == *"where pixelwell cannot run: no usable CUDA device, or an NVIDIA driver older than the $project_cuda_driver_series series on a GPU whose compute capability is other than ${project_cuda_machine_code_capabilities// / or }. See pixelwell(1)."* ]]
    # An answer that cannot be written is a failure, and says so.
    for args in --help --version; do
        for into in /dev/full closed; do
            if [ "$into" = closed ]; then
                run bash -c '"$@" >&-' - "$bin/pixelwell-launch" "$args"
            else
                run bash -c '"$@" >/dev/full' - "$bin/pixelwell-launch" "$args"
            fi
            echo "$args into $into: status $status: $output"
            [ "$status" -eq 1 ]
            [ "$output" = "pixelwell-launch: could not write to standard output" ]
        done
    done
}

@test "a descriptor 0, 1 or 2 that is closed is open on /dev/null for whatever the launcher starts" {
    local fd record="$BATS_TEST_TMPDIR/fds"
    # shellcheck disable=SC2016  # the stand-in's own expansion
    printf '#!/bin/sh\nfor fd in 0 1 2; do echo "$fd $(readlink /proc/$$/fd/$fd)" >&3; done 3>"%s"\n' "$record" \
        >"$bin/pixelwell-cpu"
    rm -f "$bin/pixelwell"
    for fd in 0 1 2; do
        rm -f "$record"
        run bash -c "\"\$1\" $fd>&-" - "$bin/pixelwell-launch"
        cat "$record"
        [ "$status" -eq 0 ]
        grep -q -x "$fd /dev/null" "$record"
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

# how_it_ended: a python program that runs its arguments, standard input from /dev/null and SIGINT as a desktop gives
# it (a background job's is ignored, which a shell cannot undo), in a session of their own, and prints how they
# ended: "exit <status>" or "signal <name>", which a shell's status cannot tell apart. What is still there after 20 s
# is killed, and it prints "hung".
how_it_ended='import os, signal, subprocess, sys
p = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, start_new_session=True,
                     preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
try:
    r = p.wait(timeout=20)
except subprocess.TimeoutExpired:
    os.killpg(p.pid, signal.SIGKILL)
    p.wait()
    print("hung")
    sys.exit(0)
print("signal " + signal.Signals(-r).name[3:] if r < 0 else "exit %d" % r)'

@test "a TERM, INT or HUP to the launcher reaches pixelwell as itself, and the launcher ends as pixelwell did" {
    local signal launcher how got
    # pixelwell notes the signal it gets, then ends by it.
    stand_in_pixelwell "for s in TERM INT HUP; do trap \"echo \$s >'$BATS_TEST_TMPDIR/got'; trap - \$s; kill -\$s \\\$\\\$\" \$s; done
echo started >'$BATS_TEST_TMPDIR/started'
while :; do sleep 0.1; done"
    export SMI_GPUS="" SMI_FAILS="NVIDIA-SMI has failed"
    for signal in TERM INT HUP; do
        rm -f "$BATS_TEST_TMPDIR/got" "$BATS_TEST_TMPDIR/started"
        PATH="$smi:$PATH" python3 -c "$how_it_ended" "$bin/pixelwell-launch" >"$BATS_TEST_TMPDIR/how" 2>&1 &
        launcher=$!
        for _ in $(seq 100); do [ -e "$BATS_TEST_TMPDIR/started" ] && break; sleep 0.1; done
        [ -e "$BATS_TEST_TMPDIR/started" ]
        # The launcher is the python runner's one child.
        kill "-$signal" "$(cat "/proc/$launcher/task/$launcher/children")"
        wait "$launcher"
        how=$(cat "$BATS_TEST_TMPDIR/how") got=$(cat "$BATS_TEST_TMPDIR/got" 2>/dev/null || true)
        echo "$signal: pixelwell got '$got', the launcher ended by $how"
        [ "$got" = "$signal" ]
        [ "$how" = "signal $signal" ]
    done
}

@test "pixelwell ended by a signal ends the launcher by the same signal, and its own exit status is passed on as it is" {
    local row commands want
    export SMI_GPUS="" SMI_FAILS="NVIDIA-SMI has failed"
    # <pixelwell's commands>|<how the launcher ends>. (A status over 128 reads as a signal, to the launcher as to any
    # shell; pixelwell's own are 0 and 1.)
    local rows=(
        'kill -SEGV $$|signal SEGV'
        'kill -ABRT $$|signal ABRT'
        'kill -TERM $$|signal TERM'
        'exit 0|exit 0'
        'exit 3|exit 3'
        'exit 128|exit 128'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r commands want <<<"$row"
        stand_in_pixelwell "$commands"
        run env PATH="$smi:$PATH" bash -c 'ulimit -c 0; exec "$@" 2>/dev/null' - python3 -c "$how_it_ended" \
            "$bin/pixelwell-launch"
        echo "$commands: $output"
        [ "$output" = "$want" ]
    done
}

@test "pixelwell's output is passed on as it comes and byte for byte, and a failed write is a failure" {
    local row commands want launcher
    export SMI_GPUS="" SMI_FAILS="NVIDIA-SMI has failed"
    # As it comes: the first line is there while pixelwell still runs.
    stand_in_pixelwell "echo 'first line'
for _ in \$(seq 300); do [ -e '$BATS_TEST_TMPDIR/go' ] && break; sleep 0.1; done
echo 'second line'"
    rm -f "$BATS_TEST_TMPDIR/go"
    set -m
    PATH="$smi:$PATH" "$bin/pixelwell-launch" </dev/null >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" &
    launcher=$!
    set +m
    started_group=$launcher
    for _ in $(seq 100); do [ -s "$BATS_TEST_TMPDIR/out" ] && break; sleep 0.1; done
    [ "$(cat "$BATS_TEST_TMPDIR/out")" = "first line" ]
    touch "$BATS_TEST_TMPDIR/go"
    wait "$launcher"
    started_group=""
    [ "$(cat "$BATS_TEST_TMPDIR/out")" = "$(printf 'first line\nsecond line')" ]
    # Byte for byte, the lines read by position among others: <printf's format>|<status>
    local rows=(
        'a\n\n\n|0'
        'no newline at the end|0'
        '\n\nafter two blank lines\n|0'
        'failed to get device!\nError: no CUDA-capable device is detected\nand a line after\n|1'
        'a line before\nfailed to get device!\nError: x\n|2'
        'failed to get device!\nfailed to get device!\nError: x\n|1'
        'failed to launch kernel!\n|1'
        'failed to launch kernel!\nError: unspecified launch failure|1'
        '  leading and trailing spaces  \n\ttab\\\\ and backslash\n|0'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r format want <<<"$row"
        stand_in_pixelwell "printf '$format'; exit $want"
        launched
        [ "$status" -eq "$want" ]
        # shellcheck disable=SC2059  # the row is the format
        printf "$format" | cmp - "$BATS_TEST_TMPDIR/out"
        [ -z "$err" ]
    done
    # Standard output full: the launcher says so and fails, pixelwell's own status kept where it failed. Closed, it is
    # /dev/null (as under nohup), and pixelwell's status is the launcher's.
    for want in 0 1; do
        stand_in_pixelwell "echo 'a line'; exit $want"
        for target in closed /dev/full; do
            status=0
            if [ "$target" = closed ]; then
                PATH="$smi:$PATH" "$bin/pixelwell-launch" </dev/null >&- 2>"$BATS_TEST_TMPDIR/err" || status=$?
            else
                PATH="$smi:$PATH" "$bin/pixelwell-launch" </dev/null >/dev/full 2>"$BATS_TEST_TMPDIR/err" || status=$?
            fi
            echo "$target, pixelwell's status $want: status $status, err: $(cat "$BATS_TEST_TMPDIR/err")"
            if [ "$target" = closed ]; then
                [ "$status" -eq "$want" ]
                [ ! -s "$BATS_TEST_TMPDIR/err" ]
            else
                [ "$status" -eq 1 ]
                [ "$(cat "$BATS_TEST_TMPDIR/err")" = "pixelwell-launch: pixelwell's output could not be written to standard output" ]
            fi
        done
    done
}

@test "a nvidia-smi that hangs is given up on within seconds, and pixelwell's own end decides" {
    local start
    printf '#!/bin/sh\nexec sleep 60\n' >"$smi/nvidia-smi"
    stand_in_pixelwell 'exit 0'
    start=$SECONDS
    launched
    [ "$status" -eq 0 ]
    [ "$ran" = yes ]
    [ $((SECONDS - start)) -le $(($(load_scaled 8000) / 1000)) ]
    [ -z "$out" ]
    [ -z "$err" ]
}

@test "a TERM, INT or HUP to the launcher while nvidia-smi hangs ends it at once, and the probe with it" {
    local signal launcher probe _
    # A nvidia-smi that ignores TERM and hangs, saying its pid.
    printf '#!/bin/sh\necho $$ >"%s"\ntrap "" TERM INT HUP\nexec sleep 60\n' "$BATS_TEST_TMPDIR/probe" >"$smi/nvidia-smi"
    stand_in_pixelwell 'exit 0'
    for signal in TERM INT HUP; do
        rm -f "$BATS_TEST_TMPDIR/probe"
        set -m
        PATH="$smi:$PATH" "$bin/pixelwell-launch" </dev/null >/dev/null 2>&1 &
        launcher=$!
        set +m
        for _ in $(seq 100); do [ -s "$BATS_TEST_TMPDIR/probe" ] && break; sleep 0.05; done
        probe=$(cat "$BATS_TEST_TMPDIR/probe")
        [ -n "$probe" ]
        ends_at_once "$signal" "$launcher" 1000
        # Gone, or ended and waiting to be reaped.
        for _ in $(seq 20); do case $(process_state "$probe") in '' | Z) break ;; esac; sleep 0.05; done
        case $(process_state "$probe") in
            '' | Z) ;;
            *) echo "the probe, $probe, still runs"; kill -KILL "$probe"; false ;;
        esac
    done
}

@test "nvidia-smi beside the launcher wins over the one on PATH" {
    local row beside path want_ran
    # Drivers around the series the PTX needs: one well before it, the last before it, its first, one well after.
    local series=$project_cuda_driver_series
    local old="$((series - 15)).183.01" under="$((series - 1)).99" at="$series.54.14" newer="$((series + 20)).86.16"
    stand_in_pixelwell 'exit 0'
    cp "$smi/nvidia-smi" "$bin/nvidia-smi"
    # Beside, it answers for the GPUs of BESIDE_GPUS.
    # shellcheck disable=SC2016  # the stand-in's own expansion
    sed -i 's/"\$SMI_GPUS"/"${BESIDE_GPUS-$SMI_GPUS}"/' "$bin/nvidia-smi"
    # <GPUs beside>|<GPUs on PATH>|<pixelwell ran>
    local rows=(
        "$old/8.6/NVIDIA GeForce RTX 3060|$at/8.6/NVIDIA GeForce RTX 3060|no"
        "$at/8.6/NVIDIA GeForce RTX 3060|$old/8.6/NVIDIA GeForce RTX 3060|yes"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r beside path want_ran <<<"$row"
        export BESIDE_GPUS=$beside SMI_GPUS=$path SMI_FAILS=""
        launched
        [ "$ran" = "$want_ran" ]
    done
}

@test "started from a desktop's menu, the launcher tells why it starts pixelwell-cpu in a notification, and only there" {
    local row bus runtime terminal want log="$BATS_TEST_TMPDIR/notified"
    command -v script >/dev/null || unavailable "no script (bsdutils), to give the launcher a terminal"
    stand_in_pixelwell 'printf "failed to get device!\nError: no CUDA-capable device is detected\n"; exit 1'
    export SMI_GPUS="" SMI_FAILS="NVIDIA-SMI has failed"
    mkdir -p "$BATS_TEST_TMPDIR/notify" "$BATS_TEST_TMPDIR/runtime" "$BATS_TEST_TMPDIR/no-bus"
    # shellcheck disable=SC2016  # the stand-in's own expansion
    printf '#!/bin/sh\nfor a; do printf "%%s\\n" "$a"; done >"%s"\n' "$log" >"$BATS_TEST_TMPDIR/notify/notify-send"
    chmod +x "$BATS_TEST_TMPDIR/notify/notify-send"
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$BATS_TEST_TMPDIR/runtime/bus"
    # <DBUS_SESSION_BUS_ADDRESS, - for none>|<XDG_RUNTIME_DIR>|<a terminal on standard error>|<notified>
    local rows=(
        "unix:path=/run/user/1000/bus|no-bus|no|yes"
        "-|runtime|no|yes"
        "-|no-bus|no|no"
        "unix:path=/run/user/1000/bus|runtime|yes|no"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r bus runtime terminal want <<<"$row"
        rm -f "$log"
        local environment=(env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$BATS_TEST_TMPDIR/$runtime"
            PATH="$BATS_TEST_TMPDIR/notify:$smi:$PATH")
        [ "$bus" = - ] || environment+=(DBUS_SESSION_BUS_ADDRESS="$bus")
        if [ "$terminal" = yes ]; then
            run script -q -e -c "$(printf '%q ' "${environment[@]}" "$bin/pixelwell-launch")" /dev/null
        else
            run "${environment[@]}" "$bin/pixelwell-launch"
        fi
        echo "$row: status $status: $output"
        [ "$status" -eq 0 ]
        [[ $output == *"pixelwell-launch: no usable CUDA device ("* ]]
        if [ "$want" = yes ]; then
            [ "$(sed -n 2p "$log")" = "--icon=pixelwell" ] || [ "$(sed -n 1p "$log")" = "--app-name=pixelwell" ]
            grep -q -x "pixelwell runs on the processor" "$log"
            grep -q "^pixelwell cannot run on the GPU here: no usable CUDA device (.*)\.\( To run it on the GPU, .*\)\?$" "$log"
        else
            [ ! -e "$log" ]
        fi
    done
    # A notify-send that hangs and ignores TERM holds the start of pixelwell-cpu a few seconds at most.
    printf '#!/bin/sh\ntrap "" TERM\nexec sleep 60\n' >"$BATS_TEST_TMPDIR/notify/notify-send"
    local start=$SECONDS
    run env DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus PATH="$BATS_TEST_TMPDIR/notify:$smi:$PATH" \
        "$bin/pixelwell-launch"
    echo "a hanging notify-send: status $status, $((SECONDS - start)) s: $output"
    [ "$status" -eq 0 ]
    [[ $output == *"pixelwell-cpu ran with 0 arguments"* ]]
    [ $((SECONDS - start)) -le $(($(load_scaled 8000) / 1000)) ]
}

@test "the notification advises the driver of the running Debian release where there is an NVIDIA GPU, and none where there is not" {
    local row gpu release want log="$BATS_TEST_TMPDIR/notified" fake="$BATS_TEST_TMPDIR/fake"
    need_mount_namespace "PCI devices and an os-release of the case's own"
    [ -d /sys/bus/pci/devices ] || skip "no /sys/bus/pci/devices to mount over"
    stand_in_pixelwell 'printf "failed to get device!\nError: no CUDA-capable device is detected\n"; exit 1'
    export SMI_GPUS="" SMI_FAILS="NVIDIA-SMI has failed"
    mkdir -p "$BATS_TEST_TMPDIR/notify" "$fake"
    # shellcheck disable=SC2016  # the stand-in's own expansion
    printf '#!/bin/sh\nfor a; do printf "%%s\\n" "$a"; done >"%s"\n' "$log" >"$BATS_TEST_TMPDIR/notify/notify-send"
    chmod +x "$BATS_TEST_TMPDIR/notify/notify-send"
    local series=$project_cuda_driver_series release_name version driver
    # <the PCI vendors>|<ID:VERSION_ID of os-release>|<the notification's text after the reason, a glob>
    local rows=(
        "0x8086 0x1af4|debian:$bookworm_version|no usable CUDA device (this machine has no NVIDIA GPU)."
        "0x10de|ubuntu:24.04|no usable CUDA device (no NVIDIA driver is loaded). To run it on the GPU, install NVIDIA's driver of the $series series or later."
    )
    # Each supported release: its own driver where that is of the series or later, else NVIDIA's, and why.
    for release_name in $supported_releases; do
        version=${release_name}_version driver=${release_name}_nvidia_driver
        version=${!version} driver=${!driver}
        if [ "$driver" -ge "$series" ]; then
            rows+=("0x10de|debian:$version|no usable CUDA device (no NVIDIA driver is loaded). To run it on the GPU, install NVIDIA's driver of the $series series or later: the package nvidia-driver from Debian's non-free component.")
        else
            rows+=("0x8086 0x10de|debian:$version|no usable CUDA device (no NVIDIA driver is loaded). To run it on the GPU, install NVIDIA's own driver of the $series series or later: Debian $version's nvidia-driver ($driver) runs pixelwell only on GPUs of compute capability *.")
        fi
    done
    [ ! -e /proc/driver/nvidia/version ] || skip "an NVIDIA driver is loaded here"
    for row in "${rows[@]}"; do
        IFS='|' read -r gpu release want <<<"$row"
        rm -rf "$log" "${fake:?}"/*
        local n=0 vendor
        for vendor in $gpu; do
            mkdir -p "$fake/devices/0000:00:0$n.0"
            echo "$vendor" >"$fake/devices/0000:00:0$n.0/vendor"
            n=$((n + 1))
        done
        printf 'ID=%s\nVERSION_ID="%s"\n' "${release%%:*}" "${release#*:}" >"$fake/os-release"
        # shellcheck disable=SC2016  # expanded by the inner shell
        run "${mount_namespace[@]}" env DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus \
            PATH="$BATS_TEST_TMPDIR/notify:$smi:$PATH" bash -c 'mount --bind "$1/devices" /sys/bus/pci/devices &&
                mount --bind "$1/os-release" /etc/os-release && exec "$2" </dev/null 2>&1' - "$fake" "$bin/pixelwell-launch"
        echo "$row: status $status: $output"
        cat "$log"
        [ "$status" -eq 0 ]
        # shellcheck disable=SC2053  # the glob is the point
        [[ $(sed -n '$p' "$log") == "pixelwell cannot run on the GPU here: "$want ]]
    done
}

@test "with no NVIDIA driver loaded the launcher says so, and with one it gives the runtime's reason" {
    local reason="CUDA driver version is insufficient for CUDA runtime version"
    stand_in_pixelwell "printf 'failed to get device!\nError: $reason\n'; exit 1"
    export SMI_GPUS="" SMI_FAILS="NVIDIA-SMI has failed"
    if [ ! -e /proc/driver/nvidia/version ] && ! grep -q -x 0x10de /sys/bus/pci/devices/*/vendor 2>/dev/null; then
        launched
        [ "$err" = "pixelwell-launch: no usable CUDA device (this machine has no NVIDIA GPU): starting pixelwell-cpu" ]
    fi
    # A driver's version file, in a mount namespace of the case's own.
    need_mount_namespace "a driver's /proc/driver/nvidia/version"
    [ -d /proc/driver ] || skip "no /proc/driver to mount over"
    # shellcheck disable=SC2016  # expanded by the inner shell
    # And an NVIDIA GPU among the PCI devices.
    [ -d /sys/bus/pci/devices ] || skip "no /sys/bus/pci/devices to mount over"
    mkdir -p "$BATS_TEST_TMPDIR/devices/0000:01:00.0"
    echo 0x10de >"$BATS_TEST_TMPDIR/devices/0000:01:00.0/vendor"
    # shellcheck disable=SC2016  # expanded by the inner shell
    run "${mount_namespace[@]}" env PATH="$smi:$PATH" bash -c 'mount -t tmpfs driver /proc/driver &&
        mkdir /proc/driver/nvidia && echo "NVRM version: 535.183.01" >/proc/driver/nvidia/version &&
        mount --bind "$2" /sys/bus/pci/devices && exec "$1" 2>&1 </dev/null' - "$bin/pixelwell-launch" \
        "$BATS_TEST_TMPDIR/devices"
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $output == *"pixelwell-launch: no usable CUDA device ($reason): starting pixelwell-cpu"* ]]
}
