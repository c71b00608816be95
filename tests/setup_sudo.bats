#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# scripts/setup where it has Debian packages to install: as root it runs apt-get itself; as any other user it asks
# sudo once, before it writes any line of its own, and then only ever runs sudo -n, which never prompts, so that no
# progress line can write over a password prompt. Without a terminal, sudo's own failure is the end, in set-up's words.
# The run is of a copy of the source, with stand-ins first on PATH: id (the user set-up sees), dpkg-query (every
# package missing), a sudo that prompts on the terminal as sudo does and logs how it was called, and an apt-get that
# installs nothing, which ends set-up there. The terminal is script(1)'s.
# Values: src.

setup() {
    load lib/common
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
    shift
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
echo "stand-in apt-get: nothing installed"
exit 100
EOF
    chmod +x "$bin"/*
}

# on_terminal <uid>: scripts/setup program as that user, on script's terminal, the password typed after a while; sets
# status, and screen to what the terminal showed.
on_terminal() {
    local typescript="$BATS_TEST_TMPDIR/typescript" command
    printf -v command 'env PATH=%q STAND_IN_UID=%q STAND_IN_SUDO_LOG=%q %q program' "$bin:$PATH" "$1" "$sudo_log" \
        "$copy/scripts/setup"
    status=0
    { sleep 2; printf 'secret\n'; } | script -q -e -c "$command" "$typescript" >/dev/null || status=$?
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

@test "as root, set-up runs apt-get itself and never sudo" {
    on_terminal 0
    [ "$status" -eq 1 ]
    [[ $screen == *"setup: apt-get update"* ]]
    [[ $screen == *"stand-in apt-get: nothing installed"* ]]
    [ ! -s "$sudo_log" ]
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
