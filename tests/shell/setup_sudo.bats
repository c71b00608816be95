#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# scripts/setup where it has Debian packages to install: as root it runs apt-get itself; as any other user it asks
# sudo once, before it writes any line of its own, and then only ever runs sudo -n, which never prompts, so that no
# progress line can write over a password prompt. Without a terminal, sudo's own failure is the end, in set-up's words.
# And the progress line itself, which must fit the terminal's width to be rewritten in place.
# The run is of a copy of the source, with stand-ins first on PATH: id (the user set-up sees), dpkg-query (every
# package missing), a sudo that prompts on the terminal as sudo does and logs how it was called, and an apt-get that
# installs nothing, which ends set-up there. The terminal is script(1)'s.
# Values: src.

setup() {
    load ../helpers/common
    load_values
    command -v script >/dev/null || unavailable "no script (bsdutils)"
    copy="$BATS_TEST_TMPDIR/src"
    copy_source "$copy"
    bin="$BATS_TEST_TMPDIR/bin"
    sudo_log="$BATS_TEST_TMPDIR/sudo.log"
    mkdir -p "$bin"
    : >"$sudo_log"
    cat >"$bin/id" <<'EOF'
#!/bin/sh
if [ "$1" = -u ]; then echo "$STAND_IN_UID"; else exec /usr/bin/id "$@"; fi
EOF
    cat >"$bin/dpkg-query" <<'EOF'
#!/bin/sh
exit 1
EOF
    # Prompts as sudo does, where it may: on the terminal, and only without -n. Takes its time before it reads, as a
    # person does.
    cat >"$bin/sudo" <<'EOF'
#!/bin/bash
printf '%s\n' "$*" >>"$STAND_IN_SUDO_LOG"
if [ "$1" = -n ]; then
    # A sudo that forgets at once (STAND_IN_SUDO_FORGETS) keeps no credential for -n to use.
    if [ -n "${STAND_IN_SUDO_FORGETS:-}" ]; then
        echo "sudo: a password is required" >&2
        exit 1
    fi
    shift
    [ "$1" != -v ] || exit 0
    exec "$@"
fi
if ! { : >/dev/tty; } 2>/dev/null; then
    echo "sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper" >&2
    exit 1
fi
stty -echo </dev/tty
printf '[sudo] password for newcomer: ' >/dev/tty
sleep 3
read -r -t 10 answer </dev/tty
stty echo </dev/tty
printf '<answered %s>\n' "$answer" >/dev/tty
[ "$1" = -v ] || exec "$@"
EOF
    cat >"$bin/apt-get" <<'EOF'
#!/bin/sh
[ "$1" = update ] && exit 0
# Long enough, where asked (STAND_IN_APT_SECONDS), for the step's progress line to tick.
sleep "${STAND_IN_APT_SECONDS:-0}"
echo "stand-in apt-get: nothing installed"
exit 100
EOF
    chmod +x "$bin"/*
}

# on_terminal <uid> [<times the password is typed>]: scripts/setup program as that user, on script's terminal, the
# password typed after a while (and again, every few seconds, that many times); sets status, and screen to what the
# terminal showed.
on_terminal() {
    local typescript="$BATS_TEST_TMPDIR/typescript" command times=${2:-1} _
    printf -v command 'stty cols %q; env PATH=%q STAND_IN_UID=%q STAND_IN_SUDO_LOG=%q STAND_IN_SUDO_FORGETS=%q STAND_IN_APT_SECONDS=%q %q program' \
        "${COLUMNS_OF_TERMINAL:-200}" "$bin:$PATH" "$1" "$sudo_log" "${STAND_IN_SUDO_FORGETS:-}" \
        "${STAND_IN_APT_SECONDS:-0}" "$copy/scripts/setup"
    status=0
    { for _ in $(seq "$times"); do sleep 4; printf 'secret\n'; done; } | script -q -e -c "$command" "$typescript" \
        >/dev/null || status=$?
    raw_screen=$(cat "$typescript")
    screen=$(tr -d '\r' <"$typescript")
    echo "$screen"
    echo "sudo was called as:"
    cat "$sudo_log"
}

@test "not as root, set-up asks sudo once, before any line of its own, and no line is written over the prompt" {
    on_terminal 1000
    [ "$status" -eq 1 ]
    [[ $screen == *"stand-in apt-get: nothing installed"* ]]
    # The prompt comes first, nothing of set-up's is written until it is answered, and its lines come after.
    local before=${screen%%"[sudo] password for newcomer: "*} after=${screen#*"[sudo] password for newcomer: "}
    [ "$before" != "$screen" ]
    [[ $before != *"setup:"* ]]
    [[ $after == "<answered secret>"* ]]
    [[ $after == *"setup: apt-get update"* ]]
    # Once, up front; then only -n.
    [ "$(sed -n 1p "$sudo_log")" = -v ]
    [ "$(grep -c -v '^-n ' "$sudo_log")" -eq 1 ]
    grep -q -x -e '-n apt-get update' "$sudo_log"
    grep -q -e '^-n env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ' "$sudo_log"
}

@test "where sudo keeps no credential, set-up asks it again for each command, the ticker stopped and the prompt alone" {
    STAND_IN_SUDO_FORGETS=1 on_terminal 1000 3
    [ "$status" -eq 1 ]
    # The install ran, through a sudo that asked again.
    [[ $screen == *"stand-in apt-get: nothing installed"* ]]
    [ "$(grep -c -F '[sudo] password for newcomer: <answered secret>' <<<"$screen")" -eq 3 ]
    # Each prompt at the start of its line: no progress line runs into it.
    run grep -c '.\[sudo\] password for newcomer: ' <<<"$screen"
    [ "$output" = 0 ]
    [[ $screen != *"a password is required"* ]]
    # -v up front; then for each command a check that the credential lasts, which fails, and the command asked for.
    [ "$(sed -n 1p "$sudo_log")" = -v ]
    grep -q -x 'apt-get update' "$sudo_log"
    grep -q -e '^env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ' "$sudo_log"
    [ "$(grep -c -x -e '-n -v' "$sudo_log")" -eq 2 ]
}

@test "as root, set-up runs apt-get itself and never sudo, and a failed install says how to finish dpkg only where dpkg is half done" {
    local audit
    for audit in "" "The following packages are only half configured"; do
        # dpkg's audit, as a stand-in: what it reports, or nothing.
        # shellcheck disable=SC2016  # the stand-in's own $1
        printf '#!/bin/sh\n[ "$1" = --audit ] && printf "%%s" "%s"\n' "$audit" >"$bin/dpkg"
        chmod +x "$bin/dpkg"
        on_terminal 0
        [ "$status" -eq 1 ]
        [[ $screen == *"setup: apt-get update"* ]]
        [[ $screen == *"stand-in apt-get: nothing installed"* ]]
        [ ! -s "$sudo_log" ]
        if [ -n "$audit" ]; then
            [[ $screen == *"dpkg was left half done: run 'dpkg --configure -a' as root"* ]]
        else
            [[ $screen != *"dpkg was left half done"* ]]
        fi
    done
}

@test "not as root and without a terminal, sudo's refusal ends set-up, in its own words, before anything is run" {
    run setsid --wait env PATH="$bin:$PATH" STAND_IN_UID=1000 STAND_IN_SUDO_LOG="$sudo_log" "$copy/scripts/setup" \
        program </dev/null
    echo "$output"
    [ "$status" -eq 1 ]
    [[ $output == *"sudo: a terminal is required to read the password"* ]]
    [[ $output == *"it needs root, and sudo did not allow it"* ]]
    [ "$(cat "$sudo_log")" = -v ]
}

@test "a step's progress line fits the terminal, the name cut short only where it must be: each tick rewrites one line" {
    local columns line widest ticks cut
    for columns in 80 300; do
        widest=0 ticks=0 cut=0
        # As root: no sudo, and no password typed.
        COLUMNS_OF_TERMINAL=$columns STAND_IN_APT_SECONDS=4 on_terminal 0 0
        [ "$status" -eq 1 ]
        # What is written between carriage returns and newlines, each a line as the terminal shows it. The step's
        # own line, written once, may wrap; its ticks may not.
        while IFS= read -r line; do
            [[ $line == "setup: install "*": "[0-9]*" s "* ]] || continue
            ticks=$((ticks + 1))
            [ "${#line}" -le "$widest" ] || widest=${#line}
            [[ $line != *"...: "* ]] || cut=$((cut + 1))
        done < <(tr '\r' '\n' <<<"$raw_screen")
        echo "$columns columns: widest tick $widest, $ticks ticks, $cut cut short"
        [ "$ticks" -ge 2 ]
        [ "$widest" -lt "$columns" ]
        # The list of packages is longer than 80 columns and shorter than 300.
        if [ "$columns" = 80 ]; then [ "$cut" = "$ticks" ]; else [ "$cut" = 0 ]; fi
    done
}

@test "a python3 and pip on PATH stand for Debian's packages of them, and a python3 without pip for python3 alone" {
    local row pip install
    # <whether the python3 on PATH has pip>|<python3 asked for>|<python3-pip asked for>
    for row in 'with pip|no|no' 'without pip|no|yes'; do
        IFS='|' read -r pip python pip_asked <<<"$row"
        rm -f "$bin/python3"
        if [ "$pip" = "without pip" ]; then
            # shellcheck disable=SC2016  # the stand-in's own $1 and $@
            printf '#!/bin/sh\n[ "$1" != -m ] || exit 1\nexec %q "$@"\n' "$(command -v python3)" >"$bin/python3"
            chmod +x "$bin/python3"
        fi
        run setsid --wait env PATH="$bin:$PATH" STAND_IN_UID=0 "$copy/scripts/setup" program </dev/null
        install=$(grep '^setup: install ' <<<"$output")
        echo "$pip: $install"
        [ "$status" -eq 1 ]
        [ -n "$install" ]
        [ "$([[ " $install " == *" python3 "* ]] && echo yes || echo no)" = "$python" ]
        [ "$([[ " $install " == *" python3-pip "* ]] && echo yes || echo no)" = "$pip_asked" ]
    done
}

@test "stopping the progress line's ticker says nothing where it has ended already, as a signal to the whole group ends it" {
    # shellcheck source=scripts/lib/steps.sh
    run bash -c '. "$1" || exit 2
        sleep 0.01 &
        step_ticker=$!
        sleep 0.3
        stop_ticker && echo "stopped: [$step_ticker]"' - \
        "$src/scripts/lib/steps.sh"
    echo "$output"
    [ "$status" -eq 0 ]
    [ "$output" = "stopped: []" ]
}
